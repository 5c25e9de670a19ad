/*
 * Drives the rule sandbox sheet against the real rule engine from a fresh settings fixture.
 * Notifications go over a private session bus to a fake server that records each post and close.
 * Each test adds services and rules to the config model through the helpers, opens a sheet with
 * sheet(), presses its widgets found by object name, then reads the engine's activity, the sheet's
 * state or what was drawn. init() builds fixture, bus and server and empties the activity log;
 * cleanup() tears them down in the reverse order. The drawing checks render widgets at four times
 * their size and measure text contrast against filled backgrounds.
 */
#include "SettingsFixture.h"
#include "common/Contrast.h"
#include "common/DrawnText.h"
#include "common/FakeNotificationServer.h"
#include "common/PrivateSessionBus.h"
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "platform/AppSettings.h"
#include "rules/StreamRuleActivityLog.h"
#include "rules/StreamRuleEngine.h"
#include "settings/SettingsLabel.h"
#include "settings/rules/SmallStepper.h"
#include "settings/rules/StreamRulesSettingsTab.h"
#include "settings/rules/sandbox/CapsuleButton.h"
#include "settings/rules/sandbox/SandboxActivityDelegate.h"
#include "settings/rules/sandbox/SandboxActivityPanel.h"
#include "settings/rules/sandbox/StreamRuleSandboxSheet.h"
#include "state/ConfigModel.h"
#include "state/DazivState.h"
#include "widgets/AppStyle.h"
#include "widgets/InputConventions.h"
#include "widgets/Palette.h"
#include "widgets/SwitchToggle.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>


// The rule sandbox against the real rule engine, with notifications on a
// private bus whose server records what it is asked.
class TestRuleSandbox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // A fresh fixture for each test; the helpers reach the config model and the rule engine
        // through it.
        m_f = std::make_unique<SettingsFixture>();
        m_bus = std::make_unique<PrivateSessionBus>();
        // Without a working private bus neither the fake server nor the poster can connect, so the
        // test stops here.
        QVERIFY(m_bus->isValid());
        m_server = std::make_unique<FakeNotificationServer>(m_bus->connect());
        // The fake server takes its own connection and must be registered before any sheet posts,
        // so the sheet finds a server that answers.
        QVERIFY(m_server->registerOnBus());
        // Each test starts with an empty activity, which matched() and receivedLines() scan in
        // full.
        engine()->activityLog().clear();
    }
    void cleanup()
    {
        // The sheet goes first: its context holds a raw pointer to m_poster, so the poster must
        // outlive it.
        m_sheet.reset();
        m_poster.reset();
        m_server.reset();
        // The bus goes after the server and the poster, whose connections came from it.
        m_bus.reset();
        // The fixture goes last, since the sheet used its rule engine and context.
        m_f.reset();
    }
    void eventsReachTheRulesTheyShould();
    void dryRunDecidesWhetherCommandsRun();
    void dryRunIsStoredOnlyWhenChanged();
    void withoutServicesOnlyAbsenceAndNotificationsWork();
    void sentLinesAreTrimmedAndTheFieldEmptied();
    void sendKeepsTheFocus();
    void eachSentLineIsTold();
    void ownRowsStayListed();
    void testNotificationsReplaceAndClearClosesThem();
    void notificationStatusShowsTheBanner();
    void suiteGoesOnAfterTheSheetCloses();
    void copyGivesOneLinePerEntry();
    void presetChipsWrapAndTakeReturn();
    void activityNamesKindsAndTriggersInTheLanguage_data();
    void activityNamesKindsAndTriggersInTheLanguage();
    void ruleNamesAreReadableInTheActivity_data();
    void ruleNamesAreReadableInTheActivity();
    void detailsWrapBetweenWords_data();
    void detailsWrapBetweenWords();
    void filledPartsReadInEitherAppearance_data();
    void filledPartsReadInEitherAppearance();

private:
    // The config that the sheet and the engine read; edits made here while a sheet is open reach
    // it, as the tests on added and removed services show.
    ConfigModel &config() { return m_f->delegate.dazivState()->config(); }
    StreamRuleEngine *engine() { return m_f->delegate.ruleEngine(); }
    // Appends a service with a new id and places it last by giving it the current count as its
    // order. Returns a copy so that tests can compare ids.
    ServiceConfig addService(const QString &name)
    {
        ServiceConfig s;
        s.id = QUuid::createUuid();
        s.name = name;
        s.iconEmoji = QStringLiteral("🧪");
        s.order = config().services().size();
        config().services().append(s);
        return s;
    }
    // Appends a rule with exactly one action: runCommand carrying the command when one is given,
    // otherwise soundAlert with no command. The rule starts from the settings tab's blank rule, so
    // the fields not set here keep that rule's defaults.
    StreamRule addRule(const QString &name, StreamTrigger trigger, std::optional<QString> command = std::nullopt)
    {
        StreamRule rule = StreamRulesSettingsTab::blankRule();
        rule.name = name;
        rule.trigger = std::move(trigger);
        StreamAction action;
        action.id = QUuid::createUuid();
        action.type = command ? StreamAction::ActionType::runCommand : StreamAction::ActionType::soundAlert;
        action.config.command = command;
        rule.actions.append(action);
        config().streamRules().append(rule);
        return rule;
    }
    // Opens a new sheet with the fixture's context pointed at this test's engine and a new poster
    // on its own bus connection. Each call replaces the previous poster and sheet, so a second
    // call within a test shows a sheet built from the stored settings and the current config.
    StreamRuleSandboxSheet *sheet()
    {
        SettingsContext context = m_f->context();
        context.ruleEngine = engine();
        m_poster = std::make_unique<DazivNotificationService>(m_bus->connect());
        context.notifications = m_poster.get();
        m_sheet = std::make_unique<StreamRuleSandboxSheet>(context);
        m_sheet->show();
        return m_sheet.get();
    }
    template <typename T>
    T *child(const QString &name)
    {
        return m_sheet->findChild<T *>(name);
    }
    // True when any activity entry records a match of the named rule; the whole activity is read
    // each time, so a match stays visible after later entries.
    bool matched(const QString &ruleName)
    {
        for (const StreamRuleActivity &entry : engine()->activity()) {
            if (entry.kind == StreamRuleActivity::Kind::ruleMatched && entry.ruleName == ruleName)
                return true;
        }
        return false;
    }
    // Collects the lines the engine received, in activity order, with the ten-character prefix
    // stripped: "Log line: hello" gives "hello". eventReceived entries without that prefix are
    // left out.
    QStringList receivedLines()
    {
        QStringList lines;
        for (const StreamRuleActivity &entry : engine()->activity()) {
            if (entry.kind == StreamRuleActivity::Kind::eventReceived && entry.detail.startsWith(QLatin1String("Log line: ")))
                lines << entry.detail.mid(10);
        }
        return lines;
    }

    // cleanup() resets these from last to first, which is also the order their dependencies need.
    std::unique_ptr<SettingsFixture> m_f;
    std::unique_ptr<PrivateSessionBus> m_bus;
    std::unique_ptr<FakeNotificationServer> m_server;
    // Recreated by each sheet() call; the sheet's context points at it.
    std::unique_ptr<DazivNotificationService> m_poster;
    std::unique_ptr<StreamRuleSandboxSheet> m_sheet;
};

void TestRuleSandbox::eventsReachTheRulesTheyShould()
{
    using T = StreamTrigger::TriggerType;
    // A service must exist for the send, burst, health and exit buttons to be enabled.
    addService(QStringLiteral("web"));
    addRule(QStringLiteral("Port"), {T::logContains, QStringLiteral("EADDRINUSE")});
    addRule(QStringLiteral("Spike"), {T::frequency, QStringLiteral("5:60")});
    addRule(QStringLiteral("Health"), {T::healthCheckFailed, QStringLiteral("4")});
    addRule(QStringLiteral("Exit"), {T::processExited, QString()});
    sheet();
    // A preset chip only fills the field; nothing is evaluated until Send, as the next checks
    // confirm.
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("sandbox-preset-0")), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(QStringLiteral("sandbox-log-line"))->text(), StreamRuleSandboxSheet::presetLines().at(0));
    QVERIFY(!matched(QStringLiteral("Port")));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("sandbox-send")), Qt::LeftButton);
    QVERIFY(matched(QStringLiteral("Port")));
    QVERIFY(!matched(QStringLiteral("Spike")));
    // One press sends a whole run of error lines, enough together to fire the frequency rule.
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("sandbox-burst")), Qt::LeftButton);
    QVERIFY(matched(QStringLiteral("Spike")));
    // The first received line is the preset sent above, so mid(1) leaves exactly the five burst
    // lines, numbered 1 to 5.
    QCOMPARE(receivedLines().mid(1), (QStringList{
        "Error: synthetic burst error #1 for testing Error Spike", "Error: synthetic burst error #2 for testing Error Spike",
        "Error: synthetic burst error #3 for testing Error Spike", "Error: synthetic burst error #4 for testing Error Spike",
        "Error: synthetic burst error #5 for testing Error Spike"}));
    // Three failures do not reach a threshold of four; four do.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("sandbox-trigger-health")), Qt::LeftButton);
    QVERIFY(!matched(QStringLiteral("Health")));
    // One press of the stepper's up button raises the failure count before the second trigger.
    QTest::mouseClick(child<SmallStepper>(QStringLiteral("sandbox-failures"))->upButton(), Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("sandbox-trigger-health")), Qt::LeftButton);
    QVERIFY(matched(QStringLiteral("Health")));
    auto *code = child<QLineEdit>(QStringLiteral("sandbox-exit-code"));
    // The exit code is typed as text, negative here; the engine's detail carries it unchanged, as
    // checked below.
    code->setText(QStringLiteral("-9"));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("sandbox-trigger-exit")), Qt::LeftButton);
    QVERIFY(matched(QStringLiteral("Exit")));
    QVERIFY(std::any_of(engine()->activity().begin(), engine()->activity().end(),
                        [](const StreamRuleActivity &e) { return e.detail == QLatin1String("Process exited with code -9"); }));
}

void TestRuleSandbox::dryRunDecidesWhetherCommandsRun()
{
    // The command touches a file in a temporary directory; that file existing is the only sign the
    // command really ran, and the directory goes away when the test ends.
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("ran"));
    addService(QStringLiteral("web"));
    // Single quotes keep the shell from splitting a path that holds spaces.
    addRule(QStringLiteral("Toucher"), {StreamTrigger::TriggerType::logContains, QStringLiteral("EADDRINUSE")},
            QStringLiteral("touch '") + marker + QLatin1Char('\''));
    sheet();
    // Dry run starts on when nothing is stored.
    QVERIFY(child<SwitchToggle>(QStringLiteral("sandbox-dry-run"))->isChecked());
    m_sheet->applyPreset(StreamRuleSandboxSheet::presetLines().at(0));
    m_sheet->sendLogLine();
    // Waited for, up to 30 seconds, rather than checked at once; only after this message is logged
    // does the marker's absence show that the command was held back.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(engine()->activity().begin(), engine()->activity().end(),
                                         [](const StreamRuleActivity &e) {
                                             return e.detail.contains(QLatin1String("would run the command"));
                                         }),
                             30000);
    QVERIFY(!QFile::exists(marker));
    // The click turns dry run off, and the static dryRun() reflects it at once.
    child<SwitchToggle>(QStringLiteral("sandbox-dry-run"))->click();
    QVERIFY(!StreamRuleSandboxSheet::dryRun());
    m_sheet->applyPreset(StreamRuleSandboxSheet::presetLines().at(0));
    m_sheet->sendLogLine();
    // With dry run off the same line runs the command, and the marker appears.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 30000);
}

void TestRuleSandbox::dryRunIsStoredOnlyWhenChanged()
{
    sheet();
    // Opening the sheet writes nothing: the setting stays absent until the user changes it.
    QVERIFY(!AppSettings::contains(Preferences::ruleSandboxDryRun));
    auto *hint = child<QLabel>(QStringLiteral("sandbox-dry-run-hint"));
    // The hint's opening words tell which state the sheet shows.
    QVERIFY(hint->text().startsWith(QStringLiteral("Commands, port kills")));
    QVERIFY(!child<QWidget>(QStringLiteral("sandbox-dry-run-off-warning"))->isVisible());
    auto *dryRunSwitch = child<SwitchToggle>(QStringLiteral("sandbox-dry-run"));
    // The shield warns in its own colour: amber while on, red while off.
    QCOMPARE(dryRunSwitch->symbol(), QStringLiteral("shield.lefthalf.filled"));
    QCOMPARE(dryRunSwitch->symbolColor().light, Palette::amber().light);
    QCOMPARE(dryRunSwitch->symbolColor().dark, Palette::amber().dark);
    // One click stores the choice as the text "false" and swaps hint, warning and shield together.
    dryRunSwitch->click();
    QCOMPARE(AppSettings::text(Preferences::ruleSandboxDryRun).value_or(QString()), QStringLiteral("false"));
    QVERIFY(hint->text().startsWith(QStringLiteral("Dry run is off")));
    QVERIFY(child<QWidget>(QStringLiteral("sandbox-dry-run-off-warning"))->isVisible());
    QCOMPARE(dryRunSwitch->symbol(), QStringLiteral("shield.slash"));
    QCOMPARE(dryRunSwitch->symbolColor().light, Palette::red().light);
    QCOMPARE(dryRunSwitch->symbolColor().dark, Palette::red().dark);
    // A new sheet keeps it off.
    sheet();
    // The second sheet reads the stored "false" and opens with the switch off.
    QVERIFY(!child<SwitchToggle>(QStringLiteral("sandbox-dry-run"))->isChecked());
}

void TestRuleSandbox::withoutServicesOnlyAbsenceAndNotificationsWork()
{
    // No service is added, so only the rule exists; its absence trigger is what Force absence
    // exercises.
    addRule(QStringLiteral("Quiet"), {StreamTrigger::TriggerType::absence, QStringLiteral(":5")});
    sheet();
    QVERIFY(child<QWidget>(QStringLiteral("sandbox-no-services"))->isVisible());
    QVERIFY(!child<QWidget>(QStringLiteral("sandbox-target"))->isVisible());
    // Every button that needs a target service is disabled; the button's name goes into the
    // failure message.
    for (const char *name : {"sandbox-send", "sandbox-burst", "sandbox-trigger-health", "sandbox-trigger-exit", "sandbox-run-suite"})
        QVERIFY2(!child<QAbstractButton>(QString::fromLatin1(name))->isEnabled(), name);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("sandbox-preset-3")), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(QStringLiteral("sandbox-log-line"))->text(), QStringLiteral("\u2713 Compiled successfully in 1.2s"));
    // The field takes Return even when nothing can be sent.
    QTest::keyClick(child<QLineEdit>(QStringLiteral("sandbox-log-line")), Qt::Key_Return);
    // With no target the line never reaches the engine.
    QVERIFY(receivedLines().isEmpty());
    // The field takes Return; Done does not see it.
    QVERIFY(m_sheet->isVisible());
    // Force absence needs no service and logs that the silence clocks were set back.
    QTest::mouseClick(child<QPushButton>(QStringLiteral("sandbox-force-absence")), Qt::LeftButton);
    QVERIFY(std::any_of(engine()->activity().begin(), engine()->activity().end(),
                        [](const StreamRuleActivity &e) { return e.detail.startsWith(QLatin1String("Silence clocks set back")); }));
    // A service added while open becomes the target.
    const ServiceConfig web = addService(QStringLiteral("web"));
    // The sheet follows the config change without being reopened: the picker shows and the new
    // service is chosen.
    QVERIFY(child<QWidget>(QStringLiteral("sandbox-target"))->isVisible());
    QCOMPARE(m_sheet->selectedService()->id, web.id);
    QVERIFY(child<QAbstractButton>(QStringLiteral("sandbox-burst"))->isEnabled());
}

void TestRuleSandbox::sentLinesAreTrimmedAndTheFieldEmptied()
{
    const ServiceConfig web = addService(QStringLiteral("web"));
    const ServiceConfig api = addService(QStringLiteral("api"));
    sheet();
    // The first service in order is chosen by default.
    QCOMPARE(m_sheet->selectedService()->id, web.id);
    auto *target = child<QComboBox>(QStringLiteral("sandbox-target"));
    target->setCurrentIndex(1);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices, so the signal
    // is emitted by hand to reach the sheet's handler.
    Q_EMIT target->activated(1);
    QCOMPARE(m_sheet->selectedService()->id, api.id);
    auto *field = child<QLineEdit>(QStringLiteral("sandbox-log-line"));
    // Tab and no-break space count as blank, so neither Send nor Return sends this line, and the
    // field keeps it.
    field->setText(QStringLiteral(" \t\u00A0"));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("sandbox-send")), Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(field->text(), QStringLiteral(" \t\u00A0"));
    QCOMPARE(receivedLines(), QStringList());
    // Leading spaces and the trailing Unicode space are trimmed; the inner space stays.
    field->setText(QStringLiteral("  hello there \u2003"));
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(receivedLines(), QStringList{QStringLiteral("hello there")});
    // Only a line that was sent empties the field.
    QCOMPARE(field->text(), QString());
    // The first activity entry names api, the service picked, not the default web.
    QCOMPARE(engine()->activity().constFirst().serviceName, QStringLiteral("api"));
    // The chosen service gone: back to the first.
    config().services().remove(api.id);
    // Read right after the removal, with no event processing in between: the sheet sees the change
    // at once.
    QCOMPARE(m_sheet->selectedService()->id, web.id);
}

// Send pressed from the keyboard keeps the focus once the line went and
// the field is empty, and hears the match there; pressed again with
// nothing to send, it sends nothing and says what it needs.
void TestRuleSandbox::sendKeepsTheFocus()
{
    addService(QStringLiteral("web"));
    addRule(QStringLiteral("Port"), {StreamTrigger::TriggerType::logContains, QStringLiteral("EADDRINUSE")});
    sheet();
    // The window is shown and activated first, because a widget in an inactive window does not
    // report focus.
    QVERIFY(QTest::qWaitForWindowExposed(m_sheet.get()));
    InputConventions::install();
    m_sheet->activateWindow();
    auto *field = child<QLineEdit>(QStringLiteral("sandbox-log-line"));
    auto *send = child<QPushButton>(QStringLiteral("sandbox-send"));
    field->setText(StreamRuleSandboxSheet::presetLines().at(0));
    // Tab as the reason, as if the user tabbed to the button.
    send->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(send->hasFocus());
    // Space on a focused push button clicks it.
    QTest::keyClick(send, Qt::Key_Space);
    QVERIFY(matched(QStringLiteral("Port")));
    QCOMPARE(field->text(), QString());
    // Send keeps the focus and stays enabled though the field is now empty, so a keyboard user is
    // not moved elsewhere.
    QVERIFY(send->hasFocus());
    QVERIFY(send->isEnabled());
    // The match is told through the button's accessible description, which starts with the rule
    // name and a colon; the check retries until it is set.
    QTRY_VERIFY2(send->accessibleDescription().startsWith(QLatin1String("Port: ")), qPrintable(send->accessibleDescription()));
    // A second press with the field empty sends nothing: there is still one received line.
    QTest::keyClick(send, Qt::Key_Space);
    QCOMPARE(receivedLines().size(), 1);
    QVERIFY(send->hasFocus());
    // The description then repeats the field's placeholder, which says what to enter.
    QCOMPARE(send->accessibleDescription(), field->placeholderText());
}

// A line sent by Return from the field is told there, whether it matched
// a rule or none: the result of the line before is not left as the
// field's description.
void TestRuleSandbox::eachSentLineIsTold()
{
    addService(QStringLiteral("web"));
    addRule(QStringLiteral("Port"), {StreamTrigger::TriggerType::logContains, QStringLiteral("EADDRINUSE")});
    sheet();
    QVERIFY(QTest::qWaitForWindowExposed(m_sheet.get()));
    m_sheet->activateWindow();
    auto *field = child<QLineEdit>(QStringLiteral("sandbox-log-line"));
    field->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(field->hasFocus());
    // The text for a line that matched no rule, in the current language.
    const QString none = localized(QStringLiteral("streamRuleSandbox.noRuleMatched"));
    // The lines alternate between matching and not, so each result differs from the one before and
    // a description left over fails the check.
    for (const QString &line : {StreamRuleSandboxSheet::presetLines().at(0), QStringLiteral("all quiet"),
                                StreamRuleSandboxSheet::presetLines().at(0), QStringLiteral("all quiet")}) {
        field->setText(line);
        QTest::keyClick(field, Qt::Key_Return);
        // A match is told as the rule name followed by a colon.
        const QString told = line == QLatin1String("all quiet") ? none : QStringLiteral("Port: ");
        QTRY_VERIFY2(field->accessibleDescription().startsWith(told), qPrintable(field->accessibleDescription()));
        QVERIFY(field->hasFocus());
    }
}

// The rows of what the user sent stay listed however many entries a
// running service's lines add after them; Clear still empties the list.
void TestRuleSandbox::ownRowsStayListed()
{
    const ServiceConfig web = addService(QStringLiteral("web"));
    addRule(QStringLiteral("Port"), {StreamTrigger::TriggerType::logContains, QStringLiteral("EADDRINUSE")});
    sheet();
    // The user's own line goes in first, before the flood.
    m_sheet->applyPreset(StreamRuleSandboxSheet::presetLines().at(0));
    m_sheet->sendLogLine();
    QAbstractItemModel *rows = m_sheet->activityPanel()->list()->model();
    // Counts rows whose display text mentions EADDRINUSE, which the ticks never do.
    const auto ownRows = [rows] {
        int count = 0;
        for (int row = 0; row < rows->rowCount(); ++row)
            count += rows->index(row, 0).data().toString().contains(QLatin1String("EADDRINUSE")) ? 1 : 0;
        return count;
    };
    const int own = ownRows();
    QVERIFY(own > 0);
    // Twice the log's capacity in ticks, so the log overflows and drops its earliest entries.
    for (int line = 0; line < 2 * int(StreamRuleActivityLog::capacity); ++line)
        engine()->evaluateLogLine(QStringLiteral("tick %1").arg(line), web.id, false, false);
    // The list holds no more rows than the log's capacity, yet keeps every row of the user's line:
    // the ticks pushed out other entries, not those.
    QCOMPARE(rows->rowCount(), int(StreamRuleActivityLog::capacity));
    QCOMPARE(ownRows(), own);
    // The last tick evaluated is numbered one less than twice the capacity; for a capacity of 100
    // that is "tick 199", and it must still be listed.
    const QString last = QStringLiteral("tick %1").arg(2 * StreamRuleActivityLog::capacity - 1);
    QVERIFY(!rows->match(rows->index(0, 0), Qt::DisplayRole, last, 1, Qt::MatchContains).isEmpty());
    // Clear empties the list, the user's rows included.
    m_sheet->activityPanel()->clearActivity();
    QCOMPARE(rows->rowCount(), 0);
}

void TestRuleSandbox::testNotificationsReplaceAndClearClosesThem()
{
    sheet();
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("sandbox-test-notification")), Qt::LeftButton);
    // Posting goes over the bus and is answered later, so the count is waited for rather than read
    // at once.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->posted().size(), 1, 30000);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("sandbox-test-notification")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->posted().size(), 2, 30000);
    const QList<FakeNotificationServer::Posted> posted = m_server->posted();
    QCOMPARE(posted.at(0).summary, QStringLiteral("Zorla Varuv test notification"));
    // The second post asks to replace the first by its id, so the two show as one notification.
    QCOMPARE(posted.at(1).replacesId, posted.at(0).id);
    // The answer to the second post names the number to close.
    QTRY_VERIFY_WITH_TIMEOUT(DesktopNotifications::serverId(QStringLiteral("zorla-stack-test")).has_value(), 30000);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("sandbox-clear-notifications")), Qt::LeftButton);
    // Clear closes exactly one notification, by the id the server gave the first post.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->closed(), QList<quint32>{posted.at(0).id}, 30000);
    // Nothing left to close.
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("sandbox-clear-notifications")), Qt::LeftButton);
    // A new post after the second clear shows that clear sent no further close: the closed list
    // still holds one id.
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("sandbox-test-notification")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_server->posted().size(), 3, 30000);
    QCOMPARE(m_server->closed().size(), 1);
}

void TestRuleSandbox::notificationStatusShowsTheBanner()
{
    sheet();
    // The sheet asks the bus whether a server answers; the state becomes answers only once a reply
    // comes.
    QTRY_COMPARE_WITH_TIMEOUT(m_sheet->notificationServer(), DazivNotificationService::Server::answers, 30000);
    QVERIFY(!child<QWidget>(QStringLiteral("sandbox-notification-banner"))->isVisible());
    m_server.reset(); // the server leaves the bus
    // Recheck makes the sheet ask again, and this time the answer is absent.
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("sandbox-recheck")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(m_sheet->notificationServer(), DazivNotificationService::Server::absent, 30000);
    // The banner shows only once the server is known to be absent.
    QVERIFY(child<QWidget>(QStringLiteral("sandbox-notification-banner"))->isVisible());
}

void TestRuleSandbox::suiteGoesOnAfterTheSheetCloses()
{
    const ServiceConfig web = addService(QStringLiteral("web"));
    sheet();
    // Short step timings let the whole run finish within the wait below.
    m_sheet->setSuiteTiming({std::chrono::milliseconds(20), std::chrono::milliseconds(10)});
    auto *run = child<QAbstractButton>(QStringLiteral("sandbox-run-suite"));
    QTest::mouseClick(run, Qt::LeftButton);
    QVERIFY(m_sheet->isRunningSuite());
    // Running, it keeps the focus (busy, not disabled) and a second press
    // starts no second run.
    QVERIFY(run->isEnabled());
    // The second press while running is ignored; the progress label still shows the run's current
    // step.
    QTest::mouseClick(run, Qt::LeftButton);
    QCOMPARE(child<QLabel>(QStringLiteral("sandbox-suite-progress"))->text(), QStringLiteral("Test notification…"));
    // Destroying the sheet does not stop the run.
    m_sheet.reset();
    // The rest of the run still reaches the engine, up to the absence.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(engine()->activity().begin(), engine()->activity().end(),
                                         [](const StreamRuleActivity &e) {
                                             return e.detail.startsWith(QLatin1String("Silence clocks set back"));
                                         }),
                             30000);
    const QStringList lines = receivedLines();
    // Nine lines arrive: the port line first, the five burst lines at positions 3 to 7, and the
    // compiled line last; positions 1 and 2 are not checked.
    QCOMPARE(lines.size(), 9);
    QCOMPARE(lines.at(0), QStringLiteral("Error: listen EADDRINUSE: address already in use :::3000"));
    QCOMPARE(lines.at(3), QStringLiteral("Error: synthetic frequency burst #1"));
    QCOMPARE(lines.at(7), QStringLiteral("Error: synthetic frequency burst #5"));
    QCOMPARE(lines.at(8), QStringLiteral("\u2713 Compiled successfully in 1.2s"));
    // The run's test notification is posted once.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->posted().size(), 1, 30000);
    // A new sheet starts idle.
    sheet();
    QVERIFY(!m_sheet->isRunningSuite());
    QVERIFY(child<QAbstractButton>(QStringLiteral("sandbox-run-suite"))->isEnabled());
    // The service only has to exist, so that the run has a target.
    Q_UNUSED(web);
}

void TestRuleSandbox::copyGivesOneLinePerEntry()
{
    sheet();
    // Copy starts disabled while the activity is empty.
    QVERIFY(!child<QAbstractButton>(QStringLiteral("sandbox-copy"))->isEnabled());
    StreamRule rule = StreamRulesSettingsTab::blankRule();
    rule.name = QStringLiteral("R");
    ServiceConfig service;
    service.name = QStringLiteral("S");
    // Three entries: one with neither rule nor service, one with both, and one with a rule only
    // and a two-line detail.
    engine()->appendActivity(StreamRuleActivity::Kind::info, nullptr, nullptr, QStringLiteral("plain"));
    engine()->appendActivity(StreamRuleActivity::Kind::ruleMatched, &rule, &service, QStringLiteral("both"));
    engine()->appendActivity(StreamRuleActivity::Kind::actionFailed, &rule, nullptr, QStringLiteral("multi\nline"));
    // A short flash lets the label's return to Copy be waited for quickly.
    m_sheet->activityPanel()->setCopiedFlashDuration(std::chrono::milliseconds(10));
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("sandbox-copy")), Qt::LeftButton);
    const QString text = QGuiApplication::clipboard()->text();
    // A time stamp of hours, minutes, seconds and milliseconds, then a space.
    const QString time = QStringLiteral("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ");
    // Each entry gives a stamp, a symbol, its kind in brackets, rule= and service= only when set,
    // then the detail after " :: ". A detail's own newline is copied as it is, so the last entry
    // spans two lines.
    const QRegularExpression expected(QStringLiteral("^") + time + QStringLiteral("\u2139\uFE0F \\[info\\] :: plain\n") + time
                                      + QStringLiteral("\u2705 \\[ruleMatched\\] rule=R service=S :: both\n") + time
                                      + QStringLiteral("\u26A0\uFE0F \\[actionFailed\\] rule=R :: multi\nline$"));
    QVERIFY2(expected.match(text).hasMatch(), qPrintable(text));
    // Right after copying the button says Copied, and it goes back to Copy once the flash ends.
    QCOMPARE(child<QAbstractButton>(QStringLiteral("sandbox-copy"))->text(), QStringLiteral("Copied"));
    QTRY_COMPARE_WITH_TIMEOUT(child<QAbstractButton>(QStringLiteral("sandbox-copy"))->text(), QStringLiteral("Copy"), 30000);
    // Clear empties the engine's own activity, not only the view, and the count label reads 0
    // entries.
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("sandbox-clear")), Qt::LeftButton);
    QVERIFY(engine()->activity().isEmpty());
    QCOMPARE(child<QLabel>(QStringLiteral("sandbox-activity-count"))->text(), QStringLiteral("0 entries"));
}

// Every preset chip and quick action shows its whole text at the sheet's
// size with a target service chosen, the rows wrapping instead; Return on a
// focused chip presses it and leaves the sheet open.
void TestRuleSandbox::presetChipsWrapAndTakeReturn()
{
    addService(QStringLiteral("web"));
    sheet();
    QVERIFY(QTest::qWaitForWindowExposed(m_sheet.get()));
    InputConventions::install();
    // These buttons show a shortened label when cut, so shownText equal to text means the whole
    // label fits.
    for (const char *name : {"sandbox-burst", "sandbox-test-notification", "sandbox-clear-notifications"}) {
        auto *button = child<CapsuleButton>(QString::fromLatin1(name));
        QVERIFY2(button, name);
        QCOMPARE(button->shownText(), button->text());
    }
    int lines = 0;
    int lastTop = -1;
    // Chips are read in order; each change of top edge from the chip before counts a new row, so
    // chips on two rows give lines of 2.
    for (int i = 0; i < StreamRuleSandboxSheet::presetLines().size(); ++i) {
        auto *chip = child<CapsuleButton>(QStringLiteral("sandbox-preset-") + QString::number(i));
        // No chip is narrower than it asks to be.
        QVERIFY(chip->width() >= chip->sizeHint().width());
        QCOMPARE(chip->shownText(), chip->text());
        if (chip->y() != lastTop) {
            ++lines;
            lastTop = chip->y();
        }
    }
    // More than one row shows that the chips wrapped instead of being squeezed into one.
    QVERIFY(lines > 1);
    auto *chip = child<QAbstractButton>(QStringLiteral("sandbox-preset-1"));
    m_sheet->activateWindow();
    chip->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(chip->hasFocus());
    // Return on the focused chip fills the field with its line, as a click would.
    QTest::keyClick(chip, Qt::Key_Return);
    QCOMPARE(child<QLineEdit>(QStringLiteral("sandbox-log-line"))->text(), StreamRuleSandboxSheet::presetLines().at(1));
    // The sheet stays open: the chip took the Return.
    QVERIFY(m_sheet->isVisible());
}

void TestRuleSandbox::activityNamesKindsAndTriggersInTheLanguage_data()
{
    QTest::addColumn<QString>("code");
    // Left-to-right scripts, a right-to-left one, and one written without spaces between words.
    for (const char *code : {"en", "de", "ja", "ar"})
        QTest::newRow(code) << QString::fromLatin1(code);
}

// The activity's rows say what happened in the reader's language: no row
// shows the engine's own names of its kinds or of a trigger.
void TestRuleSandbox::activityNamesKindsAndTriggersInTheLanguage()
{
    QFETCH(QString, code);
    m_f->languages.setSelectedLanguage(code);
    // The guard sets English back however the test ends, including an early return from a failed
    // check.
    const auto english = qScopeGuard([this] { m_f->languages.setSelectedLanguage(QStringLiteral("en")); });
    addService(QStringLiteral("web"));
    // A health-check rule, so that its trigger can appear in the rows.
    addRule(QStringLiteral("checks"), StreamTrigger{StreamTrigger::TriggerType::healthCheckFailed, QStringLiteral("3")});
    sheet();
    auto *field = child<QLineEdit>(QStringLiteral("sandbox-log-line"));
    field->setText(QStringLiteral("hello"));
    // A sent line adds the engine's own entries for it.
    QTest::keyClick(field, Qt::Key_Return);
    StreamRule rule = StreamRulesSettingsTab::blankRule();
    rule.name = QStringLiteral("r");
    ServiceConfig service;
    service.name = QStringLiteral("s");
    using Kind = StreamRuleActivity::Kind;
    const QList<Kind> kinds{Kind::eventReceived, Kind::ruleMatched, Kind::ruleSkipped,
                            Kind::actionFired, Kind::actionFailed, Kind::info};
    // One entry of every kind, each with rule and service set, so every part of a row is drawn.
    for (Kind kind : kinds)
        engine()->appendActivity(kind, &rule, &service, QStringLiteral("detail"));
    QVERIFY(QTest::qWaitForWindowExposed(m_sheet.get()));
    QListView *list = m_sheet->activityPanel()->list();
    QTRY_VERIFY(list->isVisible());
    QString drawn;
    // Each row is scrolled into view and drawn before the viewport's text is read, so rows that
    // start out of view are covered too.
    for (int row = 0; row < list->model()->rowCount(); ++row) {
        list->scrollTo(list->model()->index(row, 0));
        QCoreApplication::processEvents();
        // Runs joined as drawn: a Japanese line comes word by word.
        for (const DrawnText::Run &run : DrawnText::of(list->viewport()))
            drawn += run.text;
    }
    // No row shows the engine's name for any kind, in any of the languages.
    for (Kind kind : kinds)
        QVERIFY2(!drawn.contains(toString(kind)), qPrintable(toString(kind) + QStringLiteral(" in: ") + drawn));
    // Nor the trigger type's name as the code spells it.
    QVERIFY2(!drawn.contains(QStringLiteral("healthCheckFailed")), qPrintable(drawn));
    // The trigger by its name in the editor.
    QVERIFY2(drawn.contains(localized(QStringLiteral("streamRuleEditor.healthCheck"))), qPrintable(drawn));
}

void TestRuleSandbox::ruleNamesAreReadableInTheActivity_data()
{
    QTest::addColumn<QString>("ruleName");
    QTest::addColumn<QString>("serviceName");
    QTest::newRow("short rule, long service") << "Port in use" << "frontend-web-application-with-a-rather-long-name";
    QTest::newRow("both long") << "Port already in use: free the port and restart"
                               << "frontend-web-application-with-a-rather-long-name";
    QTest::newRow("longer than the panel")
        << "Port already in use on the development machine: free the port, restart the service and tell the whole team about it"
        << "web";
}

// At the sheet's size a rule name is shown whole wherever the panel's width
// holds it, and a longer one keeps most of the row; the whole name is its
// tooltip and is in what a screen reader reads of the row.
void TestRuleSandbox::ruleNamesAreReadableInTheActivity()
{
    QFETCH(QString, ruleName);
    QFETCH(QString, serviceName);
    sheet();
    StreamRule rule = StreamRulesSettingsTab::blankRule();
    rule.name = ruleName;
    ServiceConfig service;
    service.name = serviceName;
    for (StreamRuleActivity::Kind kind : {StreamRuleActivity::Kind::ruleMatched, StreamRuleActivity::Kind::actionFailed})
        engine()->appendActivity(kind, &rule, &service, QStringLiteral("detail"));
    QVERIFY(QTest::qWaitForWindowExposed(m_sheet.get()));
    QListView *list = m_sheet->activityPanel()->list();
    QTRY_VERIFY(list->isVisible());
    QCOMPARE(list->model()->rowCount(), 2);
    QAccessibleInterface *listReader = QAccessible::queryAccessibleInterface(list);
    QVERIFY(listReader && listReader->tableInterface());
    // The rule name's width in medium weight at size 9, the measure the rule part is held to.
    const QFontMetrics metrics(SettingsFonts::sized(list, 9, QFont::Medium));
    const int needed = metrics.horizontalAdvance(ruleName);
    for (int row = 0; row < 2; ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        const SandboxActivityDelegate::Parts parts = SandboxActivityDelegate::parts(list, index);
        // The rule part must lie wholly inside the viewport; the check retries until layout
        // settles.
        QTRY_VERIFY(list->viewport()->rect().contains(parts.rule));
        const int room = parts.box.width();
        // For example, with a box 400 wide, a name needing at most 300 must get its full width,
        // and a name needing 350 must get at least 200.
        if (needed <= room * 3 / 4)
            QVERIFY2(parts.rule.width() >= needed, qPrintable(QString::number(parts.rule.width())));
        else
            QVERIFY2(parts.rule.width() >= room / 2, qPrintable(QString::number(parts.rule.width())));
        // An option built the way the view builds it for this row, so the tooltip is looked up in
        // the right place.
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.widget = list;
        option.rect = list->visualRect(index);
        // Hovering the middle of the rule part shows the full name, even when the part shows it
        // cut.
        QCOMPARE(SandboxActivityDelegate::toolTipAt(option, index, parts.rule.center()), ruleName);
        // A screen reader reads the row, and the whole name in it.
        QAccessibleInterface *cell = listReader->tableInterface()->cellAt(row, 0);
        QVERIFY(cell);
        // The row's accessible name holds the full name between the rule and service labels.
        QVERIFY2(cell->text(QAccessible::Name).contains(QStringLiteral(", rule ") + ruleName + QStringLiteral(", service ")),
                 qPrintable(cell->text(QAccessible::Name)));
    }
}

void TestRuleSandbox::detailsWrapBetweenWords_data()
{
    QTest::addColumn<QString>("detail");
    QTest::addColumn<bool>("oneWord");
    QTest::newRow("sentences") << QStringLiteral(
        "Silent for more than a day, over the 300s window; 1 service affected. Step 1 of 1, Kill Port: port 3000 is "
        "held by a process of another service or another user; it was left alone")
                               << false;
    QTest::newRow("a word wider than the row")
        << QStringLiteral("/srv/app/node_modules/.vite/deps/chunk-PRE-BUNDLED-DEPENDENCIES-FOR-THE-DEVELOPMENT-SERVER.js")
        << true;
}

// An entry's detail wraps between its words, as a sentence is read; only a
// word wider than the row is broken, and then within the row.
void TestRuleSandbox::detailsWrapBetweenWords()
{
    QFETCH(QString, detail);
    QFETCH(bool, oneWord);
    sheet();
    engine()->appendActivity(StreamRuleActivity::Kind::info, nullptr, nullptr, detail);
    QVERIFY(QTest::qWaitForWindowExposed(m_sheet.get()));
    QListView *list = m_sheet->activityPanel()->list();
    QTRY_VERIFY(list->isVisible());
    QCoreApplication::processEvents();
    const SandboxActivityDelegate::Parts parts = SandboxActivityDelegate::parts(list, list->model()->index(0, 0));
    // The detail's runs, line by line from the top, each line left to right.
    QMap<int, QList<DrawnText::Run>> lines;
    // Only runs whose centre lies in the detail part and that hold more than whitespace are kept.
    // They are grouped by rounded vertical centre, and QMap's key order then lists the lines from
    // top to bottom.
    for (const DrawnText::Run &run : DrawnText::of(list->viewport())) {
        if (parts.detail.contains(run.box.center().toPoint()) && !run.text.trimmed().isEmpty())
            lines[qRound(run.box.center().y())].append(run);
    }
    // At least two lines show that the detail wrapped at all.
    QVERIFY2(lines.size() >= 2, qPrintable(QString::number(lines.size())));
    QStringList shown;
    for (const QList<DrawnText::Run> &line : std::as_const(lines)) {
        // Each line's runs are put in reading order before they are joined.
        shown << DrawnText::leftToRight(line).trimmed();
        for (const DrawnText::Run &run : line)
            QVERIFY2(run.box.left() >= parts.detail.left() - 0.5 && run.box.right() <= parts.detail.right() + 1.5,
                     qPrintable(run.text));
    }
    if (oneWord)
        QCOMPARE(shown.join(QString()), detail);
    else
        QCOMPARE(shown.join(u' ').split(u' ', Qt::SkipEmptyParts), detail.split(u' ', Qt::SkipEmptyParts));
}

namespace {

// A widget and its children drawn four times their size, so that the
// strokes of small text cover whole pixels and show their own colour.
constexpr int zoom = 4;
// Renders at the zoom factor onto an image filled first with the widget's window colour, so any
// pixel the widget leaves unpainted shows that colour.
QImage drawnLarge(QWidget *widget)
{
    QImage image(widget->size() * zoom, QImage::Format_RGB32);
    image.fill(widget->palette().color(QPalette::Window));
    QPainter painter(&image);
    painter.scale(zoom, zoom);
    widget->render(&painter);
    return image;
}

// The strongest contrast any pixel of `area` (a child's rectangle in the
// drawn widget) has with `ground`: that of the text drawn there.
double strongestContrast(const QImage &image, QRect area, const QColor &ground)
{
    // Starts at 1, the contrast of a colour with itself, so an area that matches the ground
    // everywhere reports 1.
    double best = 1;
    // The area is in widget coordinates, so both its corner and its size are scaled to image
    // pixels; a 10 by 4 area becomes 40 by 16 pixels.
    const QRect pixels(area.topLeft() * zoom, area.size() * zoom);
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), ground));
    }
    return best;
}

} // namespace

void TestRuleSandbox::filledPartsReadInEitherAppearance_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The run button and the banner that says notifications are off are drawn
// on solid palette colours; their texts read there as body text must (a
// contrast of 4.5 at least), the banner's symbol buttons as symbols must
// (3), in either appearance.
void TestRuleSandbox::filledPartsReadInEitherAppearance()
{
    QFETCH(bool, dark);
    // A desktop whose notification settings the banner's button opens.
    if (!TestMain::runsWith({{"PATH", QStringLiteral("{home}/bin:{was}")}, {"XDG_CURRENT_DESKTOP", QStringLiteral("XFCE")}}))
        return;
    // A service is added so that the run button is enabled, as checked below.
    addService(QStringLiteral("web"));
    m_server.reset(); // no notification server: the banner shows
    // An empty executable script goes in the home's bin directory, which the PATH set above
    // searches first, so a notification settings tool is there to be found.
    QVERIFY(QDir().mkpath(TestMain::home() + QStringLiteral("/bin")));
    QFile tool(TestMain::home() + QStringLiteral("/bin/xfce4-notifyd-config"));
    QVERIFY(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\n");
    tool.close();
    // Read and execute for the owner; a PATH lookup finds only executable files.
    QVERIFY(tool.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    sheet();
    // The palette is set on the sheet, so every part takes its colours for the appearance under
    // test.
    m_sheet->setPalette(dark ? AppStyle::darkPalette() : AppStyle::lightPalette());
    // The banner shows only after the sheet learns that no server answers.
    QTRY_COMPARE_WITH_TIMEOUT(m_sheet->notificationServer(), DazivNotificationService::Server::absent, 30000);
    QVERIFY(QTest::qWaitForWindowExposed(m_sheet.get()));
    QWidget *banner = child<QWidget>(QStringLiteral("sandbox-notification-banner"));
    QTRY_VERIFY(banner->isVisible());
    // What falls short of `least` on `fill`, as a line to show; empty when
    // nothing does. The part's edges, where a focus ring is, are left out.
    const auto shortOf = [](QWidget *ground, const QImage &image, const QColor &fill, QWidget *part, double least) {
        // The part's rectangle is mapped into the drawn widget and shrunk by 3 on each side; a 100
        // by 30 button is measured over 94 by 24.
        const QRect area = QRect(part->mapTo(ground, QPoint(0, 0)), part->size()).adjusted(3, 3, -3, -3);
        const double measured = strongestContrast(image, area, fill);
        // A pass gives an empty string, so failures can be joined and checked once at the end.
        if (measured >= least)
            return QString();
        const auto *label = qobject_cast<QLabel *>(part);
        // A label is reported by its text, any other part by its object name, with the measured
        // contrast and the fill's colour name.
        return QStringLiteral("%1: %2 on %3\n").arg(label ? label->text() : part->objectName()).arg(measured).arg(fill.name());
    };

    auto *run = child<CapsuleButton>(QStringLiteral("sandbox-run-suite"));
    QVERIFY(run->isEnabled());
    const QImage button = drawnLarge(run);
    // Above the text, inside the padding.
    const QColor blue = button.pixelColor(button.width() / 2, 3 * zoom);
    // The sampled fill must be this appearance's palette blue, or the contrast would be measured
    // against the wrong ground.
    QCOMPARE(blue.rgb(), Palette::blue().resolve(dark).rgb());
    QString failed = shortOf(run, button, blue, run, 4.5);

    const QImage band = drawnLarge(banner);
    // Four units in from the banner's corner, scaled to image pixels, lies the band's red fill.
    const QColor red = band.pixelColor(4 * zoom, 4 * zoom);
    QCOMPARE(red.rgb(), Palette::red().resolve(dark).rgb());
    for (const char *key : {"streamRuleSandbox.notifDenied", "streamRuleSandbox.notifDeniedBody"}) {
        // The two banner texts are found by their localized strings, so a text that is missing or
        // changed fails under its key.
        const QList<QLabel *> labels = banner->findChildren<QLabel *>();
        const auto label = std::find_if(labels.begin(), labels.end(),
                                        [key](const QLabel *l) { return l->text() == localized(QString::fromLatin1(key)); });
        QVERIFY2(label != labels.end(), key);
        failed += shortOf(banner, band, red, *label, 4.5);
    }
    // The buttons on the band, each on its own fill: a text, and a symbol.
    for (const auto &[name, least] : {std::pair{"sandbox-open-notification-settings", 4.5}, std::pair{"sandbox-recheck", 3.0}}) {
        auto *part = child<QWidget>(QString::fromLatin1(name));
        QVERIFY2(part, name);
        // Each button's fill is sampled at its top middle, two units down and scaled to image
        // pixels, because the buttons are not drawn on the band's red.
        const QPoint top = part->mapTo(banner, QPoint(part->width() / 2, 2)) * zoom;
        failed += shortOf(banner, band, band.pixelColor(top), part, least);
    }
    // Every shortfall is reported together in one message.
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

ZORLA_TEST(TestRuleSandbox)
#include "tst_RuleSandbox.moc"
