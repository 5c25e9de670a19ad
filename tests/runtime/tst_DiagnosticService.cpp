/*
 * Exercises DiagnosticService's static helpers and RestartGate through Qt Test data rows. Log
 * lines are judged significant or not. A list of log lines plus an optional trigger text is
 * matched against an ordered set of heuristics, whose summary and fix text come from localized
 * keys. The gate's debounce and backoff answers are traced against a clock that the test moves by
 * hand.
 */
#include "common/TestMain.h"
#include "runtime/DiagnosticService.h"
#include "runtime/RestartGate.h"
#include "l10n/TextLookup.h"

#include <QTest>

class TestDiagnosticService : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void significantLines_data();
    void significantLines();
    void heuristicsInOrder_data();
    void heuristicsInOrder();
    void contextKeepsLastFiveLines();
    void hungProcessCutsCpuToWhole();
    void restartPolicy();
};

void TestDiagnosticService::significantLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("significant");
    // EADDRINUSE alone makes a line significant; ".next/server" counts only with "error" on the
    // same line, and a bare "Error:" is not enough.
    QTest::newRow("port") << "Error: listen EADDRINUSE: address already in use :::3000" << true;
    QTest::newRow("module_not_found alone") << "code: 'MODULE_NOT_FOUND'" << true;
    QTest::newRow("next server with error") << "error in .next/server/app.js" << true;
    QTest::newRow("next server without") << "compiled .next/server/app.js" << false;
    QTest::newRow("plain error") << "Error: something broke" << false;
}

void TestDiagnosticService::significantLines()
{
    QFETCH(QString, line);
    QFETCH(bool, significant);
    QCOMPARE(DiagnosticService::isSignificantLogLine(line), significant);
}

void TestDiagnosticService::heuristicsInOrder_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fix");
    // The expected fix commands hold the literal "$DIR" text, so the working directory set in
    // heuristicsInOrder, with its semicolon and second command, never appears in any fix command.
    const QString inDir = "cd \"$DIR\" && ";
    QTest::newRow("port in the trigger only") << QStringList{"starting"} << "EADDRINUSE :::3000" << "portInUse"
                                              << DiagnosticService::freePortFixCommand();
    // The lowercase "eaddrinuse" still wins over the earlier "Cannot find module" line: the port
    // match ignores case and is tried before the module matches.
    QTest::newRow("port beats everything") << QStringList{"Cannot find module x", "eaddrinuse"} << "" << "portInUse"
                                           << DiagnosticService::freePortFixCommand();
    // webpack-runtime.js together with a missing module is named nextCorrupted, not
    // moduleNotFound.
    QTest::newRow("next corrupted") << QStringList{"webpack-runtime.js", "Cannot find module './123.js'"} << ""
                                    << "nextCorrupted" << inDir + "rm -rf .next && echo 'Cleaned .next — service will restart'";
    QTest::newRow("module not found") << QStringList{"Error: Cannot find module 'x'"} << "" << "moduleNotFound"
                                      << inDir + "npm install";
    QTest::newRow("missing script") << QStringList{"npm ERR! Missing script: dev"} << "" << "missingScript" << "";
    QTest::newRow("prisma generated") << QStringList{"Prisma Client did not initialize yet"} << "" << "prismaNotGenerated"
                                      << inDir + "npx prisma generate";
    // "prisma client" without the not-initialized wording misses prismaNotGenerated, so matching
    // falls through to the later permissionDenied.
    QTest::newRow("prisma alone falls through") << QStringList{"prisma client", "permission denied"} << ""
                                                << "permissionDenied" << "";
    QTest::newRow("vite") << QStringList{"The file does not exist at node_modules/.vite/x"} << "" << "viteCacheStale"
                          << inDir + "rm -rf node_modules/.vite";
    QTest::newRow("refused") << QStringList{"x"} << "ECONNREFUSED connection refused" << "connectionRefused" << "";
    QTest::newRow("memory has no fix") << QStringList{"FATAL ERROR: JavaScript heap out of memory"} << ""
                                       << "outOfMemory" << "";
    // MODULE_NOT_FOUND counts as a significant line, yet no heuristic names it, so the result is
    // unknown with no fix.
    QTest::newRow("module_not_found alone") << QStringList{"MODULE_NOT_FOUND"} << "" << "unknown" << "";
}

void TestDiagnosticService::heuristicsInOrder()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, trigger);
    QFETCH(QString, name);
    QFETCH(QString, fix);
    ServiceConfig config;
    config.port = 3000;
    config.workingDirectory = "~/app; rm -rf /";
    const QUuid id = QUuid::createUuid();
    const DiagnosticResult result = DiagnosticService::diagnose(id, config, lines, trigger);
    // Only the two port heuristics pass the configured port 3000 into their summary; the others
    // are looked up with no arguments.
    const bool withPort = name == "portInUse" || name == "connectionRefused";
    QCOMPARE(result.summary, localized("diagnosticHeuristic." + name + ".summary",
                                       withPort ? QList<QVariant>{QVariant::fromValue<qint64>(3000)} : QList<QVariant>()));
    QCOMPARE(result.suggestedFix, localized("diagnosticHeuristic." + name + ".suggestedFix"));
    QCOMPARE(result.fixCommand.value_or(QString()), fix);
    QCOMPARE(result.serviceId, id);
    QCOMPARE(result.severity, DiagnosticSeverity::warning);
}

void TestDiagnosticService::contextKeepsLastFiveLines()
{
    const QStringList seven = {"1", "2", "3", "4", "5", "6", "7"};
    // Seven lines keep only the last five, "3" to "7"; two lines are kept whole.
    QCOMPARE(DiagnosticService::diagnose({}, {}, seven, std::nullopt).logContext, seven.mid(2));
    QCOMPARE(DiagnosticService::diagnose({}, {}, {"a", "b"}, std::nullopt).logContext, QStringList({"a", "b"}));
}

void TestDiagnosticService::hungProcessCutsCpuToWhole()
{
    // 250.7 percent CPU shows as 250 in the summary, because the fraction is dropped rather than
    // rounded.
    const DiagnosticResult result = DiagnosticService::hungProcess({}, 4242, 250.7);
    QCOMPARE(result.summary, localized("diagnosticHeuristic.hungProcess.summary", {QVariant::fromValue<qint64>(250)}));
    QCOMPARE(result.fixCommand, std::optional<QString>("kill -9 4242"));
    QVERIFY(result.logContext.isEmpty());
}

void TestDiagnosticService::restartPolicy()
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    // The gate reads time only through this lambda, so changing now steps its clock exactly.
    RestartGate gate([&now] { return now; });
    const QUuid id = QUuid::createUuid();
    const auto integer = [](qint64 v) { return QVariant::fromValue<qint64>(v); };
    bool gateAnswered = true; // every restart below was accepted, then refused while running
    // Each call expects the gate to accept a request, begins a restart, expects a second request
    // to be refused as already restarting, lets one second pass, records a failure and returns
    // what recordOutcome reports.
    const auto failRestart = [&] {
        gateAnswered = gateAnswered && !gate.blockReason(id, false);
        gate.begin(id);
        gateAnswered = gateAnswered && gate.blockReason(id, true) == localized("serviceManager.alreadyRestarting");
        now = now.addMSecs(1000);
        return gate.recordOutcome(id, false);
    };

    // Timeline from the first begin at 0 s: failures are recorded at 1 s, 7 s and 13 s. The first
    // two report nothing, and the third reports backoffActive with 3 and 60.
    QVERIFY(!failRestart());
    now = now.addMSecs(2500);
    QCOMPARE(gate.blockReason(id, false), localized("serviceManager.restartDebounce", {integer(2), integer(5)}));
    now = now.addMSecs(2500);
    QVERIFY(!failRestart());
    now = now.addSecs(5);
    QCOMPARE(failRestart(), localized("serviceManager.backoffActive", {integer(3), integer(60)}));
    now = now.addMSecs(3000);
    // At 16 s, 3 s after the third failure, the debounce still answers. By 33.5 s the block has
    // become restartBackoff.
    QCOMPARE(gate.blockReason(id, false), localized("serviceManager.restartDebounce", {integer(3), integer(5)}));
    now = now.addMSecs(17500);
    QCOMPARE(gate.blockReason(id, false), localized("serviceManager.restartBackoff", {integer(3), integer(39)}));
    now = now.addMSecs(40500);
    // At 74 s the gate accepts again, and the fourth failure, at 75 s, reports backoffActive with
    // 4.
    QCOMPARE(failRestart(), localized("serviceManager.backoffActive", {integer(4), integer(60)}));

    QVERIFY(gateAnswered);

    // A success clears the history; the next request is judged afresh.
    now = now.addSecs(61);
    // After 61 more seconds, a successful outcome leaves no block for the next request.
    gate.begin(id);
    gate.recordOutcome(id, true);
    QVERIFY(!gate.blockReason(id, false));
}

ZORLA_TEST(TestDiagnosticService)
#include "tst_DiagnosticService.moc"
