#include "common/PrivateSessionBus.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "platform/FileReveal.h"
#include "platform/TextEditorLauncher.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// The file manager's ShowItems, as a desktop's file manager offers it.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &) { shown += uris; }
};

} // namespace

// Opening a script in an editor and showing it in the file manager, with
// real programs standing in for the desktop's (recording their arguments)
// and a file manager on a private bus.
class TestDesktopOpeners : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void anEditorOnPathComesFirst();
    void elseTheDefaultTextEditorNotTheScriptsOwnHandler();
    void noEditorAtAll();
    void revealAsksTheFileManager();
    void revealWithoutFileManagerOpensTheFolder();

private:
    // A program in the fake PATH that writes its arguments, one a line.
    void program(const char *name)
    {
        const QString path = m_bin + QLatin1Char('/') + QLatin1String(name);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '");
        file.write(QFile::encodeName(m_record));
        file.write("'\n");
        file.close();
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    }
    QString recorded()
    {
        QFile file(m_record);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    std::unique_ptr<TestEnvironment> m_env;
    QString m_bin;
    QString m_record;
    QString m_script;
};

void TestDesktopOpeners::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_bin = m_env->path("bin");
    m_record = m_env->root() + QStringLiteral("/record");
    // A script whose own handler would run it: it must never start.
    m_script = m_env->path("proj") + QStringLiteral("/-run me.sh");
    QFile script(m_script);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\ntouch '" + QFile::encodeName(m_env->root()) + "/ran'\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
}

void TestDesktopOpeners::cleanup()
{
    QVERIFY(!QFile::exists(m_env->root() + QStringLiteral("/ran")));
    m_env.reset();
}

void TestDesktopOpeners::anEditorOnPathComesFirst()
{
    program("subl");
    program("code");
    bool started = false;
    QObject context;
    TextEditorLauncher::open(m_script, &context, [&](bool ok) { started = ok; });
    QVERIFY(started);
    // "code" comes before "subl"; the path is one argument, as it is.
    QTRY_COMPARE_WITH_TIMEOUT(recorded(), m_script + QLatin1Char('\n'), 30000);
}

void TestDesktopOpeners::elseTheDefaultTextEditorNotTheScriptsOwnHandler()
{
    program("fake-editor");
    const QString applications = m_env->path("data") + QStringLiteral("/applications");
    QDir().mkpath(applications);
    QFile entry(applications + QStringLiteral("/fake-editor.desktop"));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Fake Editor\nExec=" + QFile::encodeName(m_bin)
                + "/fake-editor %f\nMimeType=text/plain;\n");
    entry.close();
    QFile list(m_env->path("config") + QStringLiteral("/mimeapps.list"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\ntext/plain=fake-editor.desktop\napplication/x-shellscript=fake-editor.desktop\n");
    list.close();
    std::optional<bool> started;
    QObject context;
    TextEditorLauncher::open(m_script, &context, [&](bool ok) { started = ok; });
    QTRY_VERIFY_WITH_TIMEOUT(started.has_value(), 30000);
    QVERIFY(*started);
    QTRY_COMPARE_WITH_TIMEOUT(recorded(), m_script + QLatin1Char('\n'), 30000);
}

void TestDesktopOpeners::noEditorAtAll()
{
    // xdg-mime knows no text editor here.
    std::optional<bool> started;
    QObject context;
    TextEditorLauncher::open(m_script, &context, [&](bool ok) { started = ok; });
    QTRY_VERIFY_WITH_TIMEOUT(started.has_value(), 30000);
    QVERIFY(!*started);
}

void TestDesktopOpeners::revealAsksTheFileManager()
{
    PrivateSessionBus bus;
    QVERIFY(bus.isValid());
    QDBusConnection server = bus.connect();
    FakeFileManager manager;
    QVERIFY(server.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
    QVERIFY(server.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    program("xdg-open");
    QObject context;
    FileReveal::reveal(m_script, bus.connect(), &context);
    QTRY_COMPARE_WITH_TIMEOUT(manager.shown, QStringList{QUrl::fromLocalFile(m_script).toString()}, 30000);
    QCOMPARE(recorded(), QString());
}

void TestDesktopOpeners::revealWithoutFileManagerOpensTheFolder()
{
    PrivateSessionBus bus;
    QVERIFY(bus.isValid());
    program("xdg-open");
    QObject context;
    FileReveal::reveal(m_script, bus.connect(), &context);
    QTRY_COMPARE_WITH_TIMEOUT(recorded(), QUrl::fromLocalFile(m_env->path("proj")).toString() + QLatin1Char('\n'), 30000);
}

// The fake programs first, then the system's own tools (xdg-mime, gio); the
// system's applications are out of sight.
ZORLA_TEST_WITH(TestDesktopOpeners, {"PATH", QStringLiteral("{home}/bin:/usr/bin:/bin")},
                {"XDG_DATA_DIRS", QStringLiteral("{home}/share")})
#include "tst_DesktopOpeners.moc"
