#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "remote/NativeViewerLaunch.h"

#include <QFile>
#include <QTest>

#include <memory>

// URLs built as the desktop's viewer expects them, and the hand-off through
// xdg-open to a handler registered in a temporary XDG_DATA_HOME.
class TestNativeViewerLaunch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void urls_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user"); // "<none>": absent
        QTest::addColumn<QString>("url");  // empty: no URL
        QTest::newRow("IPv4") << "10.0.0.5" << 5900 << "<none>" << "vnc://10.0.0.5:5900";
        // The zone separator % is percent-encoded as %25, and the IPv6 literal is bracketed so its
        // colons aren't read as the port separator.
        QTest::newRow("IPv6 with zone") << "fe80::1%en0" << 5900 << "<none>" << "vnc://[fe80::1%25en0]:5900";
        QTest::newRow("IPv6") << "fe80::1" << 5901 << "<none>" << "vnc://[fe80::1]:5901";
        QTest::newRow("empty user") << "10.0.0.5" << 5900 << "" << "vnc://10.0.0.5:5900";
        // The user is percent-encoded, blank as %20 and @ as %40, so the only literal @ left
        // separates user from host.
        QTest::newRow("user with @ and blank") << "Office.local" << 5900 << "ana maria@home" << "vnc://ana%20maria%40home@Office.local:5900";
        QTest::newRow("port 0") << "10.0.0.5" << 0 << "<none>" << "vnc://10.0.0.5:0";
        // A second percent sign in the host makes it rejected: no URL at all.
        QTest::newRow("two percent signs") << "fe80::1%en0%x" << 5900 << "<none>" << "";
        // Non-ASCII host names are expected in their punycode form.
        QTest::newRow("internationalised name in its ASCII form") << "bücher.local" << 5900 << "<none>"
                                                                  << "vnc://xn--bcher-kva.local:5900";
        // A host with shell characters or an embedded NUL, as in the next row too, gives no URL.
        QTest::newRow("shell text") << "office;id" << 5900 << "<none>" << "";
        QTest::newRow("NUL") << QStringLiteral("office\u0000.evil") << 5900 << "<none>" << "";
    }
    void urls()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, user);
        QFETCH(QString, url);
        const std::optional<QString> u = user == QLatin1String("<none>") ? std::nullopt : std::optional<QString>(user);
        const std::optional<QString> made = NativeViewerLaunch::vncURL(host, quint16(port), u);
        if (url.isEmpty()) {
            // On failure the message shows the URL that was built anyway.
            QVERIFY2(!made, qPrintable(made.value_or(QString())));
            return;
        }
        QCOMPARE(made, std::optional<QString>(url));
    }

    void openWithoutHandlerStartsNothing_data()
    {
        QTest::addColumn<bool>("display");
        QTest::newRow("no handler") << true;
        QTest::newRow("no display") << false;
    }
    void openWithoutHandlerStartsNothing()
    {
        QFETCH(bool, display);
        // The no-display row goes on only when TestMain::runsWith reports a run with DISPLAY
        // unset; otherwise it returns without checking anything.
        if (!display && !TestMain::runsWith({{"DISPLAY", std::nullopt}}))
            return;
        TestEnvironment env;
        // A handler is installed only in the row with a display, so the first row has a display
        // but no handler, and the second has neither.
        const Desktop desktop(env, !display);
        std::optional<bool> opened;
        QObject context;
        NativeViewerLaunch::open(QStringLiteral("10.0.0.5"), 5900, std::nullopt, &context, [&](bool ok) { opened = ok; });
        // The callback must come later from the event loop, never synchronously inside open.
        QCOMPARE(opened, std::nullopt); // never during the call
        QTRY_VERIFY_WITH_TIMEOUT(opened.has_value(), 10000);
        QCOMPARE(*opened, false);
        // Waits a little after the failure answer, so a handler started late would have had time
        // to write its record.
        QTest::qWait(300);
        QVERIFY(!QFile::exists(desktop.record()));
    }

    void openHandsTheURLToTheHandler()
    {
        TestEnvironment env;
        const Desktop desktop(env, true);
        std::optional<bool> opened;
        QObject context;
        // A zoned IPv6 host and a user with shell characters must both reach the handler as one
        // encoded argument.
        NativeViewerLaunch::open(QStringLiteral("fe80::1%en0"), 5901, QStringLiteral("ana; rm -rf"), &context,
                                 [&](bool ok) { opened = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(opened.has_value(), 10000);
        QVERIFY(*opened);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(desktop.record()), 10000);
        // Written whole (moved into place) by the handler.
        QFile file(desktop.record());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The ; stays literal in the user part while the blanks become %20; the trailing newline
        // comes from the script's printf.
        QCOMPARE(file.readAll(), QByteArray("vnc://ana;%20rm%20-rf@[fe80::1%25en0]:5901\n"));
    }

private:
    // A desktop with no handlers but, when asked, a fake vnc handler that
    // writes its argument into a file.
    class Desktop
    {
    public:
        // The class's environment has no system handlers (see its variables).
        Desktop(const TestEnvironment &env, bool withHandler) : m_env(env)
        {
            // Without a handler nothing is written, so xdg-open finds no vnc handler at all.
            if (!withHandler)
                return;
            const QString script = env.path("bin") + QStringLiteral("/record-vnc");
            // The script writes to a .tmp file and then renames it, so the test never reads a
            // record that is only half written.
            write(script, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(record()));
            QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            // The %u in Exec hands the URL to the script as its single argument, $1.
            write(env.path("data/applications") + QStringLiteral("/fake-vnc.desktop"),
                  QStringLiteral("[Desktop Entry]\nType=Application\nName=Fake VNC\nExec=%1 %u\n"
                                 "MimeType=x-scheme-handler/vnc;\n").arg(script));
            // mimeapps.list in the config directory makes fake-vnc.desktop the default handler for
            // vnc URLs.
            write(env.path("config") + QStringLiteral("/mimeapps.list"),
                  QStringLiteral("[Default Applications]\nx-scheme-handler/vnc=fake-vnc.desktop\n"));
        }
        QString record() const { return m_env.root() + QStringLiteral("/opened.txt"); }

    private:
        static void write(const QString &path, const QString &text)
        {
            QFile file(path);
            // QVERIFY failing here returns from write only; the constructor goes on, and the
            // failure is recorded for the current test.
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text.toUtf8());
        }
        // This is a reference, so a Desktop must not outlive the TestEnvironment it was built
        // from.
        const TestEnvironment &m_env;
    };
};

// A desktop with no handlers of the system's; the handler is a script, and
// the display only has to be named.
ZORLA_TEST_WITH(TestNativeViewerLaunch, {"DISPLAY", QStringLiteral(":77")},
                {"XDG_DATA_DIRS", QStringLiteral("{home}/system-data")},
                {"XDG_CONFIG_DIRS", QStringLiteral("{home}/system-config")}, {"XDG_CURRENT_DESKTOP", std::nullopt},
                {"DESKTOP_SESSION", std::nullopt}, {"BROWSER", std::nullopt})
#include "tst_NativeViewerLaunch.moc"
