/*
 * Drives the diagnose window under the offscreen platform. pendingRunner stands in for the real
 * diagnosis: it only records each request in m_pending, so the window stays in its running state
 * until a test answers the stored callback with a canned report (warningReport or measuredReport).
 * The tests then check the window's state through its widget tree, found by object names such as
 * probeRow, probeValue, runningRow and rerun. cleanup closes whatever window is current and
 * empties m_pending after every test, so each test starts with no window and no callbacks. Only
 * realDiagnosis uses the window's own runner, against a LoopbackServer.
 */
#include "common/TestMain.h"

#include "l10n/LocalizationTable.h"
#include "l10n/TextLookup.h"
#include "network/LoopbackServer.h"
#include "network/ProbeResults.h"
#include "network/window/DiagnoseWindow.h"
#include "widgets/diagnosis/VerdictCard.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using Status = ProbeResult::Status;
using Kind = ProbeResult::Kind;

// The diagnose window under the offscreen platform.
class TestDiagnoseWindow : public QObject
{
    Q_OBJECT

    struct Pending {
        QString host;
        std::function<void(const DiagnosticReport &)> done;
    };
    // Requests the window has started and that no test has answered yet, in start order. first()
    // is the oldest, so after a second opening it belongs to the replaced window.
    QList<Pending> m_pending;

    // A runner whose diagnoses end when the test says so.
    DiagnoseView::Runner pendingRunner()
    {
        // Like every runner, it answers only while the context lives.
        return [this](const QString &host, quint16, const std::optional<QString> &, QObject *context,
                      std::function<void(const DiagnosticReport &)> done) {
            // The QPointer becomes null once the context is destroyed, so answering a stored
            // callback after its window or view is gone does nothing;
            // secondOpeningReplacesAndEscapeCloses depends on this.
            QPointer<QObject> guard(context);
            m_pending.append({host, [guard, done](const DiagnosticReport &r) {
                                  if (guard)
                                      done(r);
                              }});
        };
    }

    // A finished report with three probes and a warning verdict. The last probe is a Wi-Fi warning
    // whose network name contains markup characters, which runningThenReport uses to check that
    // values are shown as plain text.
    static DiagnosticReport warningReport()
    {
        DiagnosticReport r;
        r.host = QStringLiteral("192.0.2.7");
        r.port = 5900;
        r.probes = {ProbeResult::make(Kind::path, Status::ok, QStringLiteral("Wi-Fi")),
                    ProbeResult::make(Kind::mdns, Status::ok, QStringLiteral("12 ms")),
                    ProbeResult::make(Kind::wifi, Status::warning, QStringLiteral("<b>Cafe</b> \u00B7 -75 dBm \u00B7 ch 6 (2.4 GHz)"))};
        r.verdict = {QStringLiteral("Marginal"), QStringLiteral("Some warnings"), DiagnosticVerdict::Signal::warning};
        return r;
    }

    // One result of every form a value takes: words, milliseconds, the
    // latency pair, bytes and the Wi-Fi link with its band.
    static DiagnosticReport measuredReport()
    {
        DiagnosticReport r;
        r.host = QStringLiteral("192.0.2.7");
        r.port = 5900;
        ProbeResults::PathProbeSnapshot path;
        path.interface = InterfaceType::WiFi;
        path.isExpensive = true;
        path.status = NetworkPathSnapshot::Status::satisfied;
        // Six probes in the order the rows must show them. The latency samples 40, 8 and 10 are
        // expected to appear as median 10 and jitter 32, the middle sample and 40 − 8. The
        // frequency 2437 is expected as channel 6 on 2.4 GHz. A reachability with no time is
        // expected as "no answer".
        r.probes = {ProbeResults::path(path), ProbeResults::mdns(12), ProbeResults::latency({40, 8, 10}),
                    ProbeResults::throughput(512), ProbeResults::wifi(WifiReading{QStringLiteral("Cafe"), -75, 2437}),
                    ProbeResults::reachability(std::nullopt)};
        r.verdict = {QStringLiteral("Marginal"), QStringLiteral("Some warnings"), DiagnosticVerdict::Signal::warning};
        return r;
    }

    // Counts only visible DiagnoseWindows among the top-level widgets, so a window that was closed
    // but still exists is not counted as open.
    static QList<DiagnoseWindow *> openWindows()
    {
        QList<DiagnoseWindow *> list;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *d = qobject_cast<DiagnoseWindow *>(w); d && d->isVisible())
                list.append(d);
        }
        return list;
    }

private Q_SLOTS:
    // Runs after each test. It closes the current window, processes events so that the close is
    // handled before the next test starts, and drops any callbacks that the finished test left
    // unanswered.
    void cleanup()
    {
        if (DiagnoseWindow *w = DiagnoseWindow::current())
            w->close();
        QApplication::processEvents();
        m_pending.clear();
    }

    void runningThenReport()
    {
        // The runner only records the request, so the window stays in its running state until the
        // test answers it.
        DiagnoseWindow::show(QStringLiteral("studio.local"), 5900, QStringLiteral("Studio"), QStringLiteral("Studio"), pendingRunner());
        DiagnoseWindow *w = DiagnoseWindow::current();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), localized(QStringLiteral("remote.diagnose.sheetTitle"), {QStringLiteral("Studio")}));
        QCOMPARE(w->size(), QSize(440, 440));
        QCOMPARE(w->minimumSize(), QSize(380, 360));
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
        // Showing the window starts exactly one diagnosis, and it is for the host argument, not
        // for the display name.
        QCOMPARE(m_pending.size(), 1);
        QCOMPARE(m_pending.first().host, QStringLiteral("studio.local"));

        // While running: heading, running row and buttons; rerun disabled.
        QVERIFY(w->findChild<QWidget *>(QStringLiteral("runningRow")));
        QVERIFY(!w->findChild<VerdictCard *>());
        QVERIFY(!w->findChild<QPushButton *>(QStringLiteral("rerun"))->isEnabled());

        // Answering the callback replaces the running row with a verdict card and one probe row
        // per probe, in report order, and enables rerun.
        m_pending.first().done(warningReport());
        auto *card = w->findChild<VerdictCard *>();
        QVERIFY(card);
        QCOMPARE(card->symbol(), QStringLiteral("exclamationmark.triangle.fill"));
        QVERIFY(!w->findChild<QWidget *>(QStringLiteral("runningRow")));
        const QList<QWidget *> rows = w->findChildren<QWidget *>(QStringLiteral("probeRow"));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0)->property("symbol").toString(), QStringLiteral("checkmark.circle.fill"));
        QCOMPARE(rows.at(2)->property("symbol").toString(), QStringLiteral("exclamationmark.triangle.fill"));
        // A network name is shown as it is, never as markup.
        auto *value = rows.at(2)->findChild<QLabel *>(QStringLiteral("probeValue"));
        QCOMPARE(value->textFormat(), Qt::PlainText);
        // The label keeps the literal angle brackets as text instead of rendering them as bold.
        QVERIFY(value->text().startsWith(QStringLiteral("<b>Cafe</b>")));
        // The probed address is the resolved one.
        QCOMPARE(w->findChild<QLabel *>(QStringLiteral("resolvedHost"))->text(),
                 localized(QStringLiteral("remote.diagnose.resolvedHost"), {QStringLiteral("192.0.2.7")}));

        // Rerun clears the report at once and starts a new diagnosis.
        auto *rerun = w->findChild<QPushButton *>(QStringLiteral("rerun"));
        QVERIFY(rerun->isEnabled());
        // One click both clears the shown report and calls the runner again, so a second Pending
        // entry exists as soon as mouseClick returns.
        QTest::mouseClick(rerun, Qt::LeftButton);
        QCOMPARE(m_pending.size(), 2);
        QVERIFY(!w->findChild<VerdictCard *>());
        QVERIFY(!w->view()->report());
    }

    // The window writes each value in the language shown; the report keeps
    // the English text the API returns.
    void valuesInTheLanguageShown_data()
    {
        // Each row pairs a language with the six texts the probe rows must show for
        // measuredReport, in probe order. Note the no-break space before each unit and the German
        // decimal comma in 2,4.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("en") << "en"
                            << QStringList{"Wi-Fi, expensive", "12 ms", "median 10 ms · jitter 32 ms",
                                           "512 bytes (handshake ok)", "Cafe · -75 dBm · ch 6 (2.4 GHz)", "no answer"};
        QTest::newRow("de decimal comma") << "de"
                                          << QStringList{"WLAN, getaktet", "12\u00A0ms", "Median 10\u00A0ms · Jitter 32\u00A0ms",
                                                         "512\u00A0Byte (Handshake in Ordnung)",
                                                         "Cafe · -75\u00A0dBm · Kanal 6 (2,4\u00A0GHz)", "keine Antwort"};
        // The network's Latin name is one isolated piece of the Arabic sentence.
        QTest::newRow("ar unit words") << "ar"
                                       << QStringList{"واي فاي، محسوبة التكلفة", "12\u00A0مللي ث", "الوسيط 10\u00A0مللي ث · التذبذب 32\u00A0مللي ث",
                                                      "512\u00A0بايت (المصافحة سليمة)",
                                                      "\u2068Cafe\u2069 · -75\u00A0dBm · القناة 6 (2.4\u00A0غيغاهرتز)", "لا إجابة"};
        QTest::newRow("hi unit words") << "hi"
                                       << QStringList{"वाई-फ़ाई, मीटर्ड", "12\u00A0मि.से.", "माध्यिका 10\u00A0मि.से. · जिटर 32\u00A0मि.से.",
                                                      "512\u00A0बाइट (हैंडशेक ठीक)",
                                                      "Cafe · -75\u00A0डीबीएम · चैनल 6 (2.4\u00A0गीगाहर्ट्ज़)", "कोई उत्तर नहीं"};
    }

    void valuesInTheLanguageShown()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, shown);
        // The localization table is process-wide. The scope guard reinstalls English even when a
        // QCOMPARE returns early, because later tests compare against English text.
        Localization::installTable(LocalizationTable::load(language));
        const auto restore = qScopeGuard([] { Localization::installTable(LocalizationTable::english()); });
        DiagnoseWindow::show(QStringLiteral("studio.local"), 5900, QStringLiteral("Studio"), QStringLiteral("Studio"), pendingRunner());
        QVERIFY(DiagnoseWindow::current());
        const DiagnosticReport report = measuredReport();
        m_pending.first().done(report);
        QStringList texts;
        for (QWidget *row : DiagnoseWindow::current()->findChildren<QWidget *>(QStringLiteral("probeRow")))
            texts.append(row->findChild<QLabel *>(QStringLiteral("probeValue"))->text());
        QCOMPARE(texts, shown);
        QStringList values;
        for (const ProbeResult &p : report.probes)
            values.append(p.value);
        // The values are read from the local report, not from the window. They stay in English
        // whichever table is installed.
        QCOMPARE(values, (QStringList{"Wi-Fi, expensive", "12 ms", "median 10 ms · jitter 32 ms", "512 bytes (handshake ok)",
                                      "Cafe · -75 dBm · ch 6 (2.4 GHz)", "no answer"}));
    }

    void secondOpeningReplacesAndEscapeCloses()
    {
        DiagnoseWindow::show(QStringLiteral("a.local"), 5900, std::nullopt, QStringLiteral("A"), pendingRunner());
        // QPointer lets the test see the first window actually destroyed, not just hidden.
        QPointer<DiagnoseWindow> first = DiagnoseWindow::current();
        DiagnoseWindow::show(QStringLiteral("b.local"), 5901, std::nullopt, QStringLiteral("B"), pendingRunner());
        QPointer<DiagnoseWindow> second = DiagnoseWindow::current();
        // The replaced window goes away through the event loop, so QTRY_VERIFY keeps processing
        // events until the pointer is null.
        QTRY_VERIFY(!first);
        QCOMPARE(openWindows().size(), 1);
        // Both openings called their runner. The first callback's context died with the replaced
        // window.
        QCOMPARE(m_pending.size(), 2);
        // The first window's late report goes nowhere.
        m_pending.first().done(warningReport());
        QVERIFY(!second->findChild<VerdictCard *>());

        // Escape closes even while running; the window and its view go.
        QPointer<DiagnoseView> view = second->view();
        second->activateWindow();
        // Escape is sent while the diagnosis is still running, because its callback was never
        // answered.
        QTest::keyClick(second, Qt::Key_Escape);
        QTRY_VERIFY(!second);
        // The view is destroyed together with its window, and current() no longer returns
        // anything.
        QVERIFY(!view);
        QVERIFY(!DiagnoseWindow::current());
    }

    void closeButtonCloses()
    {
        DiagnoseWindow::show(QStringLiteral("c.local"), 5900, std::nullopt, QStringLiteral("C"), pendingRunner());
        QPointer<DiagnoseWindow> w = DiagnoseWindow::current();
        // Clicking the button named "close" destroys the window once the event loop has run.
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("close")), Qt::LeftButton);
        QTRY_VERIFY(!w);
    }

    void realDiagnosis()
    {
        // The server sends the 12-byte line "RFB 003.008\n" and then closes the connection. The
        // throughput probe reports this as a full handshake.
        LoopbackServer server("RFB 003.008\n", true);
        // No runner is passed, so the window runs its own diagnosis over real sockets against the
        // loopback port.
        DiagnoseWindow::show(QStringLiteral("127.0.0.1"), server.serverPort(), std::nullopt, QStringLiteral("Loop"));
        DiagnoseWindow *w = DiagnoseWindow::current();
        // Real probes take seconds, so the test waits up to 20 s for a report.
        QTRY_VERIFY_WITH_TIMEOUT(w->view()->report().has_value(), 20000);
        const DiagnosticReport &r = *w->view()->report();
        // No Bonjour name is given, so there is no mdns probe. That puts reachability at index 1
        // and throughput at index 3.
        QCOMPARE(r.probes.at(1).kind, Kind::reachability);
        QCOMPARE(r.probes.at(1).status, Status::ok);
        QCOMPARE(r.probes.at(3).value, QStringLiteral("12 bytes (handshake ok)"));
        QCOMPARE(w->findChildren<QWidget *>(QStringLiteral("probeRow")).size(), r.probes.size());
    }
};

ZORLA_TEST(TestDiagnoseWindow)
#include "tst_DiagnoseWindow.moc"
