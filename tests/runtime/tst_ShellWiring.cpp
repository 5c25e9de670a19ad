/*
 * Checks the desktop-shell wiring end to end. It covers how a terminal command line is resolved
 * from the terminal.command setting, $TERMINAL and the installed programs, and how ServiceOpeners
 * opens a service's address, folder or terminal and reports every failure both as a log error and
 * as a notice. It also checks how LogCaptureCoordinator back-fills and then follows local log
 * files through LogStreamService as services are added, edited or removed. Each test builds its
 * own DazivState and fills state.config().services() before acting. Tests that change PATH or the
 * environment skip their body when TestMain::runsWith returns false.
 */
#include "common/RecordBuilders.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/LocalizationTable.h"
#include "l10n/TextLookup.h"
#include "platform/AppSettings.h"
#include "platform/TerminalLauncher.h"
#include "runtime/LocalFileTail.h"
#include "runtime/LogCaptureCoordinator.h"
#include "runtime/LogStreamService.h"
#include "runtime/RuntimeTexts.h"
#include "runtime/ServiceOpeners.h"
#include "state/DazivState.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using RecordBuilders::service;

namespace {

// Opens in append mode rather than truncating, so repeated calls grow a file the way a live log
// grows. A failing QVERIFY returns only from this helper, not from the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(bytes);
}

// A name as one left-to-right piece of a sentence: whole and in its own
// order, whatever the direction of the sentence around it.
QString isolated(const QString &name)
{
    // U+2066 and U+2069 are the Unicode LEFT-TO-RIGHT ISOLATE and POP DIRECTIONAL ISOLATE marks.
    // The expected texts wrap each name in this pair, so a check fails if the code drops the marks
    // or places them differently.
    return QChar(0x2066) + name + QChar(0x2069);
}

} // namespace

class TestShellWiring : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void terminalChoice_data();
    void terminalChoice();
    void openers();
    void noTerminalNamesStayAsWritten_data();
    void noTerminalNamesStayAsWritten();
    void terminalOpensTheLoginShellInTheServiceFolder();
    void backfillThenLiveLines();
    void followedBurstGoesOnInBlocks();
    void serviceAddedOrEditedIsCapturedAtOnce();
};

// Each row gives the setting, the $TERMINAL value and the programs the lookup finds. The expected
// column holds the full program path followed by its arguments, for the folder "/w d" and the
// command htop -d 5. An empty expected list means no launch is possible.
void TestShellWiring::terminalChoice_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("expected"); // program, then arguments
    const QStringList command{"htop", "-d", "5"};
    // {dir} becomes the folder as one argument despite its blank, and {command} becomes the
    // command's separate words. The setting wins even though $TERMINAL names an installed kitty.
    QTest::newRow("setting with placeholders")
        << "wezterm start --cwd {dir} -- {command}" << "kitty" << QStringList{"wezterm", "kitty"}
        << QStringList{"/bin/wezterm", "start", "--cwd", "/w d", "--", "htop", "-d", "5"};
    // The expected list shows the command words standing where {script} was written, with the
    // setting's own "-e" kept in front of them.
    QTest::newRow("setting with {script}") << "kitty -e {script}" << "" << QStringList{"kitty"}
                                           << QStringList{"/bin/kitty", "-e", "htop", "-d", "5"};
    // The setting's program "nope" is not found, so $TERMINAL is used. Its own arguments stay in
    // place, and "-e" plus the command are appended after them.
    QTest::newRow("setting not installed, $TERMINAL") << "nope" << "kitty --single-instance" << QStringList{"kitty"}
                                                      << QStringList{"/bin/kitty", "--single-instance", "-e", "htop", "-d", "5"};
    // With neither setting nor variable given, x-terminal-emulator is preferred over xterm and
    // takes the command after "-e".
    QTest::newRow("debian alternative") << "" << "" << QStringList{"xterm", "x-terminal-emulator"}
                                        << QStringList{"/bin/x-terminal-emulator", "-e", "htop", "-d", "5"};
    // gnome-terminal is preferred over xterm and takes "--" before the command instead of "-e".
    QTest::newRow("gnome before xterm") << "" << "" << QStringList{"xterm", "gnome-terminal"}
                                        << QStringList{"/bin/gnome-terminal", "--", "htop", "-d", "5"};
    // foot gets the command words with no separator in front.
    QTest::newRow("foot takes the command as is") << "" << "" << QStringList{"foot"}
                                                  << QStringList{"/bin/foot", "htop", "-d", "5"};
    // Nothing is installed, so resolve must return no launch and must fill the error text.
    QTest::newRow("none") << "" << "" << QStringList{} << QStringList{};
}

void TestShellWiring::terminalChoice()
{
    QFETCH(QString, setting);
    QFETCH(QString, variable);
    QFETCH(QStringList, installed);
    QFETCH(QStringList, expected);
    // Only programs in the row's installed list resolve, each to a path under /bin. The row
    // therefore decides alone what resolve can choose from.
    const auto find = [&](const QString &program) { return installed.contains(program) ? "/bin/" + program : QString(); };
    QString error;
    // The last argument receives the reason when no terminal can be chosen.
    const auto launch = TerminalLauncher::resolve(setting, variable, "/w d", {"htop", "-d", "5"}, find, &error);
    if (expected.isEmpty()) {
        QVERIFY(!launch);
        QVERIFY(!error.isEmpty());
        return;
    }
    QVERIFY(launch);
    // launch->program is the resolved full path, so this one comparison checks both which terminal
    // was chosen and how its arguments are laid out.
    QCOMPARE(QStringList{launch->program} + launch->arguments, expected);
    // Without a command only the terminal itself starts.
    if (setting.isEmpty() && variable.isEmpty())
        QVERIFY(TerminalLauncher::resolve(setting, variable, "/w", {}, find)->arguments.isEmpty());
}

void TestShellWiring::openers()
{
    // Only the stand-ins below are on PATH; no terminal is.
    if (!TestMain::runsWith({{"PATH", QStringLiteral("{home}/bin")}, {"TERMINAL", std::nullopt}}))
        return;
    TestEnvironment env;
    const QString bin = env.path("bin");
    const QString record = env.root() + "/opened";
    // Stand-ins that note what they were asked to open.
    for (const char *name : {"xdg-open", "code"}) {
        // Each script appends "<its name> <its arguments>" as one line to the record file. The
        // record path is single-quoted, so a blank in it stays one word.
        writeFile(bin + "/" + name, QStringLiteral("#!/bin/sh\necho \"%1 $*\" >> '%2'\n").arg(name, record).toUtf8());
        // Owner read and execute are enough for the scripts to run when found on PATH.
        QFile::setPermissions(bin + "/" + name, QFile::ReadOwner | QFile::ExeOwner);
    }
    DazivState state;
    QString copied;
    QStringList notices;
    // The second callback receives copied text and the third receives a notice's title and body.
    // Here the title and body are joined as "title: body" so that whole notices can be compared.
    ServiceOpeners openers(
        &state, [&](const QString &text) { copied = text; },
        [&](const QString &title, const QString &body) { notices.append(title + QStringLiteral(": ") + body); });
    ServiceConfig web = service("web");
    web.url = "http://localhost:3000";
    web.browserURL = "https://localhost:3443/app";
    // The check below expects code to receive env.root(), so "~" is expanded to the home that
    // TestEnvironment provides.
    web.workingDirectory = "~";
    ServiceConfig odd = service("odd");
    odd.url = "http://localhost:1";
    odd.browserURL = "javascript:alert(1)";
    state.config().services().append(web);
    state.config().services().append(odd);

    QVERIFY(!openers.openInBrowser(odd.id)); // no fallback to url, and never another scheme
    QVERIFY(openers.openInBrowser(web.id));
    QVERIFY(openers.openInEditor(web.id));
    const auto recorded = [&] {
        QFile f(record);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    // The scripts run in the background. Waiting for two record lines, one from xdg-open and one
    // from code, ensures both calls ran before code is deleted.
    QVERIFY(QTest::qWaitFor([&] { return recorded().count('\n') >= 2; }, 5000));
    // With code gone from PATH the editor call must fail. The terminal call fails too, because
    // PATH holds no terminal.
    QFile::remove(bin + "/code");
    QVERIFY(!openers.openInEditor(web.id));
    QVERIFY(!openers.openInTerminal(web.id));

    // copyURL hands over url, not browserURL.
    openers.copyURL(web.id);
    QCOMPARE(copied, web.url);
    const QString opened = recorded();
    QVERIFY(opened.contains("xdg-open https://localhost:3443/app\n"));
    QVERIFY2(opened.contains("code " + env.root() + "\n"), qPrintable(opened));
    // The browser failure belongs to odd's id, so only the editor and terminal failures of web are
    // counted here. The editor failure comes first.
    QStringList errors;
    for (const LogEntry &e : state.logs().logEntries())
        if (e.serviceId == web.id && e.level == LogLevel::error)
            errors.append(e.message);
    QCOMPARE(errors.size(), 2);
    QVERIFY(errors.at(0).contains("code"));
    // Each failure is shown, not only logged.
    QCOMPARE(notices, (QStringList{
                          "Browser not opened: The address could not be opened in the browser: javascript:alert(1) is not an http or https address",
                          "Editor not opened: The editor could not be opened: \"code\" was not found on PATH",
                          "Terminal not opened: The terminal could not be opened: no terminal program was found; set \""
                              + isolated("terminal.command") + "\" in " + isolated("settings.ini") + " or "
                              + isolated("$TERMINAL") + " to choose one",
                      }));
    notices.clear();
    // openAddress applies the same http/https rule as openInBrowser and shows one notice for the
    // refusal.
    QVERIFY(!openers.openAddress("ftp://example.org/"));
    QCOMPARE(notices.size(), 1);
}

void TestShellWiring::noTerminalNamesStayAsWritten_data()
{
    // Both rows are right-to-left languages, where unmarked names would be reordered by the
    // surrounding text.
    QTest::addColumn<QString>("language");
    QTest::newRow("ar") << "ar";
    QTest::newRow("he") << "he";
}

// Without a terminal the notice names what to set. In a right-to-left
// sentence each name keeps its dots, quotes and dollar sign where they are
// written, in the service's log and in the desktop notification alike.
void TestShellWiring::noTerminalNamesStayAsWritten()
{
    QFETCH(QString, language);
    // PATH points at an empty folder and TERMINAL is unset, so no terminal can be found.
    if (!TestMain::runsWith({{"PATH", QStringLiteral("{home}/empty")}, {"TERMINAL", std::nullopt}}))
        return;
    TestEnvironment env;
    Localization::installTable(LocalizationTable::load(language));
    // The guard reinstalls the English table on every exit, including an early return from a
    // failing check, so later tests still compare English texts.
    const auto restore = qScopeGuard([] { Localization::installTable(LocalizationTable::english()); });

    DazivState state;
    QStringList bodies;
    // No clipboard callback is given; only notice bodies are kept.
    ServiceOpeners openers(&state, {}, [&](const QString &, const QString &body) { bodies.append(body); });
    ServiceConfig web = service("web");
    web.workingDirectory = "~";
    state.config().services().append(web);
    QVERIFY(!openers.openInTerminal(web.id));

    // Exactly one notice and one log entry are expected. The loop below checks the same names in
    // both places.
    QCOMPARE(bodies.size(), 1);
    QCOMPARE(state.logs().logEntries().size(), 1);
    for (const QString &shown : {bodies.first(), state.logs().logEntries().first().message})
        for (const char *name : {"terminal.command", "settings.ini", "$TERMINAL"})
            QVERIFY2(shown.contains(isolated(name)), qPrintable(name + QStringLiteral(" in ") + shown));
}

// The setting's own form ("xterm -e {script}") gets a script: it removes
// itself, then starts the user's login shell in the service's folder.
void TestShellWiring::terminalOpensTheLoginShellInTheServiceFolder()
{
    // SHELL names the script written below, so the launched terminal runs it as the user's login
    // shell.
    if (!TestMain::runsWith({{"PATH", QStringLiteral("{home}/bin:/usr/bin:/bin")}, {"SHELL", QStringLiteral("{home}/bin/shell")}}))
        return;
    TestEnvironment env;
    const QString bin = env.path("bin");
    const QString record = env.root() + "/shell-ran";
    // A stand-in of xterm, which refuses "-e" without a program as xterm does.
    writeFile(bin + "/xterm", "#!/bin/sh\n[ \"$1\" = -e ] && [ -n \"$2\" ] || exit 2\nshift\nexec \"$@\"\n");
    // The script writes "<working folder>|<its arguments>" to a .part file and then renames it.
    // The test's file check therefore never sees a half-written record.
    writeFile(bin + "/shell", QStringLiteral("#!/bin/sh\necho \"$(pwd)|$*\" > '%1.part' && mv '%1.part' '%1'\n").arg(record).toUtf8());
    for (const char *name : {"xterm", "shell"})
        QFile::setPermissions(bin + "/" + name, QFile::ReadOwner | QFile::ExeOwner);
    // The apostrophe, the double quotes and "$HOME" in the name must reach the shell unchanged.
    // The comparison below expects the folder name literally.
    const QString folder = env.root() + "/my app's \"dir\" $HOME";
    QVERIFY(QDir().mkpath(folder));
    AppSettings::setValue(Preferences::terminalCommand, QStringLiteral("xterm -e {script}"));

    DazivState state;
    QStringList notices;
    ServiceOpeners openers(&state, {}, [&](const QString &title, const QString &) { notices.append(title); });
    ServiceConfig web = service("web");
    web.workingDirectory = folder;
    ServiceConfig gone = service("gone");
    gone.workingDirectory = env.root() + "/no such folder";
    state.config().services().append(web);
    state.config().services().append(gone);
    // Both calls are made before any check, so the notice list holds only what these two calls
    // produced.
    const bool opened = openers.openInTerminal(web.id);
    const bool openedGone = openers.openInTerminal(gone.id);

    QVERIFY(opened);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 10000);
    QFile file(record);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The shell ran in the service folder with the single argument "-l", which asks for a login
    // shell.
    QCOMPARE(QString::fromUtf8(file.readAll()), folder + "|-l\n");
    // The script went as it ran.
    QCOMPARE(QDir(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/ZorlaDaziv/commands").entryList(QDir::Files), QStringList());
    // A folder that is not there is said so, before any terminal starts.
    QVERIFY(!openedGone);
    // Only the missing folder produced a notice, and only its title is kept.
    QCOMPARE(notices, QStringList{"Terminal not opened"});
}

void TestShellWiring::backfillThenLiveLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("app.log");
    for (int i = 1; i <= 100; ++i)
        writeFile(path, "line " + QByteArray::number(i) + (i == 100 ? " WARNING: error rate high" : "") + "\n");
    DazivState state;
    LogStreamService logs;
    // The injected clock always returns this instant, so every timestamp can be compared exactly.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    LogCaptureCoordinator coordinator(&state, &logs, nullptr, [now] { return now; });
    QSignalSpy live(&coordinator, &LogCaptureCoordinator::liveLines);
    ServiceConfig local = service("local");
    local.logFilePath = path;
    ServiceConfig empty = service("empty");
    empty.logFilePath = QString();
    ServiceConfig remote = service("remote");
    remote.type = ServiceType::remote;
    remote.logFilePath = "/var/log/x.log"; // no host: back-fill attempt only, no tail
    state.config().services().append(local);
    state.config().services().append(empty);
    state.config().services().append(remote);
    coordinator.startLogCapture();

    QCOMPARE(state.logs().logEntries().size(), 30);
    QCOMPARE(state.logs().logEntries().first().message, QStringLiteral("line 71"));
    QCOMPARE(state.logs().logEntries().first().timestamp, now.addSecs(-31));
    QCOMPARE(state.logs().logEntries().last().timestamp, now.addSecs(-2));
    // A line holding both "WARNING" and "error" is classed as an error.
    QCOMPARE(state.logs().logEntries().last().level, LogLevel::error);
    QVERIFY(logs.isTailing(local.id));
    QVERIFY(!logs.isTailing(empty.id));

    // This line is appended after capture started, so it arrives as a live line.
    writeFile(path, "Warned user\n");
    QVERIFY(live.wait(5000));
    QCOMPARE(live.size(), 1);
    // One liveLines emission carries the new line as a string list. The line is stored as a
    // warning with the clock's exact time.
    QCOMPARE(live.first().at(0).toStringList(), QStringList{"Warned user"});
    QCOMPARE(state.logs().logEntries().last().level, LogLevel::warn);
    QCOMPARE(state.logs().logEntries().last().timestamp, now);

    // A remote tail status is stored as a warning prefixed "[ssh] " in the service's log. It is
    // not emitted as a live line, so the count stays at 1.
    coordinator.handleRemoteTailStatus(RuntimeTexts::logStreamReconnected(), remote.id);
    QCOMPARE(state.logs().logEntries().last().message, "[ssh] " + RuntimeTexts::logStreamReconnected());
    QCOMPARE(state.logs().logEntries().last().level, LogLevel::warn);
    QCOMPARE(live.size(), 1);
    // The remote service has no sshHost, so even after a pause no tail is running for it.
    QTest::qWait(100);
    QVERIFY(!logs.isTailing(remote.id));
}

void TestShellWiring::followedBurstGoesOnInBlocks()
{
    // A burst written at once reaches the store and the rules a read block
    // at a time: whole lines, in order, each block's lines together and
    // stored before they are handed on.
    QTemporaryDir dir;
    const QString path = dir.filePath("burst.log");
    writeFile(path, "");
    DazivState state;
    LogStreamService logs;
    LogCaptureCoordinator coordinator(&state, &logs);
    QList<QStringList> handedOn;
    // At each emission the store's last entry must already equal the block's last line. This
    // proves lines are stored before they are handed on.
    connect(&coordinator, &LogCaptureCoordinator::liveLines, [&](const QStringList &lines) {
        QCOMPARE(state.logs().logEntries().last().message, lines.last());
        handedOn.append(lines);
    });
    ServiceConfig followed = service("followed");
    followed.logFilePath = path;
    state.config().services().append(followed);
    coordinator.startLogCapture();

    QByteArray burst;
    QStringList written;
    // Each line is 27 bytes plus its digits and a newline. The 3000 lines come to 94,890 bytes,
    // written in one append.
    for (int i = 0; i < 3000; ++i) {
        written.append(QStringLiteral("request %1 handled status=200").arg(i));
        burst += written.last().toUtf8() + '\n';
    }
    writeFile(path, burst);
    QStringList arrived;
    // Each poll rebuilds the list from all blocks handed on so far, so it only grows.
    QVERIFY(QTest::qWaitFor([&] {
        arrived.clear();
        for (const QStringList &lines : std::as_const(handedOn))
            arrived += lines;
        return arrived.size() >= written.size();
    }, 10000));
    QCOMPARE(arrived, written);
    // Rounding-up division gives the fewest blocks that can carry the burst. A burst one byte
    // longer than a single read needs two blocks.
    const qsizetype blocks = (burst.size() + LocalFileTail::maxReadPerWakeUp - 1) / LocalFileTail::maxReadPerWakeUp;
    // The number of blocks may exceed that minimum by at most one.
    QVERIFY2(handedOn.size() >= blocks && handedOn.size() <= blocks + 1, qPrintable(QString::number(handedOn.size())));
}

void TestShellWiring::serviceAddedOrEditedIsCapturedAtOnce()
{
    QTemporaryDir dir;
    const QString first = dir.filePath("first.log");
    const QString second = dir.filePath("second.log");
    writeFile(first, "old first\n");
    writeFile(second, "old second\n");
    DazivState state;
    LogStreamService logs;
    LogCaptureCoordinator coordinator(&state, &logs);
    QStringList live;
    connect(&coordinator, &LogCaptureCoordinator::liveLines, [&](const QStringList &lines) { live += lines; });
    // Capture starts with no services, so every tail below is started by a change to the service
    // list.
    coordinator.startLogCapture();

    ServiceConfig added = service("added");
    added.logFilePath = first;
    state.config().services().append(added);
    // This check runs right after the append with no wait, so the tail must start during the
    // append itself.
    QVERIFY(logs.isTailing(added.id));
    // A newly added service has its existing content back-filled, as at launch.
    QCOMPARE(state.logs().logEntries().last().message, QStringLiteral("old first")); // read back as at launch
    writeFile(first, "from first\n");
    QTRY_COMPARE(live, QStringList{"from first"});

    // A run-state change leaves the tail as it is; a new path moves it.
    state.runs().setRunState(added.id, ServiceRunState::running);
    added.logFilePath = second;
    state.config().services().replace(added);
    writeFile(second, "from second\n");
    QTRY_COMPARE(live, (QStringList{"from first", "from second"}));
    // Only "second again" must arrive, which shows the tail has left the first file.
    writeFile(first, "first again\n");
    writeFile(second, "second again\n");
    QTRY_COMPARE(live, (QStringList{"from first", "from second", "second again"}));

    // An empty path stops the tail, setting a path again restarts it, and removing the service
    // stops it.
    added.logFilePath = QString();
    state.config().services().replace(added);
    QVERIFY(!logs.isTailing(added.id));
    added.logFilePath = first;
    state.config().services().replace(added);
    QVERIFY(logs.isTailing(added.id));
    state.config().services().remove(added.id);
    QVERIFY(!logs.isTailing(added.id));

    // After stopLogCapture, services that are added are no longer tailed.
    coordinator.stopLogCapture();
    ServiceConfig late = service("late");
    late.logFilePath = first;
    state.config().services().append(late);
    QVERIFY(!logs.isTailing(late.id));
}

ZORLA_TEST(TestShellWiring)
#include "tst_ShellWiring.moc"
