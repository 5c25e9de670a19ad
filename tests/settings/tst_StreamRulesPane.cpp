/*
 * Tests StreamRulesSettingsTab against the fixture's real config store and rule engine. Rules and
 * services are put straight into ConfigModel and the pane is built on them. Controls are found by
 * a prefix plus the rule's id, then clicked or toggled. Results are read from the pane's own
 * state, from the model, and from stream-rules.json as written through the fixture. After any
 * change the pane rebuilds its list on the next event-loop turn, so settle() runs between an
 * action and its checks.
 */
#include "SettingsFixture.h"
#include "common/TestMain.h"
#include "rules/StreamRuleEngine.h"
#include "settings/rules/StreamRulesSettingsTab.h"
#include "state/ConfigModel.h"
#include "state/DazivState.h"
#include "widgets/InertControl.h"
#include "widgets/SwitchToggle.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// The Stream Rules pane on the shell's real store, configuration files and
// rule engine: the list and its rows, moves and deletes, switching on with
// the confirmation, and the test of a rule on a service.
class TestStreamRulesPane : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Writes the whole configuration right away, so stream-rules.json exists from the start and
    // savedBytes() has a baseline to compare against.
    void init()
    {
        m_f = std::make_unique<SettingsFixture>();
        m_f->delegate.saveAllConfig();
    }
    void cleanup()
    {
        // The pane goes before the fixture whose context and engine it was built with.
        m_pane.reset();
        m_f.reset();
    }
    void emptyPaneThenABlankRule();
    void newRulesGoAfterTheLastRule_data();
    void newRulesGoAfterTheLastRule();
    void cancelWritesNothing();
    void movesRenumberEveryRule_data();
    void movesRenumberEveryRule();
    void deleteSavesAtOnceAndKeepsAnOpenEditor();
    void rowShowsItsRule();
    void switchingOnWithoutServiceActionsSavesAtOnce();
    void switchingKeepsTheListWhereItIs();
    void destructiveRuleAsksFirst_data();
    void destructiveRuleAsksFirst();
    void testMenuOffersServicesInScope();
    void testIsADryRunAndShowsTheBanner();
    void bannerFollowsTheLatestTest();
    void sandboxOpensAsAFixedSheet();

private:
    ConfigModel &config() { return m_f->delegate.dazivState()->config(); }
    // Every service gets the same emoji and port 0. The menu texts checked later start with that
    // emoji.
    ServiceConfig addService(const QString &name)
    {
        ServiceConfig s;
        s.id = QUuid::createUuid();
        s.name = name;
        s.iconEmoji = QStringLiteral("🧪");
        s.port = 0;
        s.order = config().services().size();
        config().services().append(s);
        return s;
    }
    // Starts from the blank rule, sets the name, order and enabled flag, and adds one action per
    // type with a fresh id. enabled defaults to false here, unlike the blank rule, which is
    // enabled. The rule goes into the model only, not to disk. A copy comes back, so later edits
    // to it must be written back with replace().
    StreamRule addRule(const QString &name, qint64 order, QList<StreamAction::ActionType> types = {}, bool enabled = false)
    {
        StreamRule r = StreamRulesSettingsTab::blankRule();
        r.name = name;
        r.order = order;
        r.enabled = enabled;
        for (const auto type : types) {
            StreamAction action;
            action.id = QUuid::createUuid();
            action.type = type;
            r.actions.append(action);
        }
        config().streamRules().append(r);
        return r;
    }
    // The pane gets the fixture's context plus the delegate's rule engine. A pane without an
    // engine runs no tests (see the bare pane at the end of bannerFollowsTheLatestTest).
    StreamRulesSettingsTab *pane()
    {
        SettingsContext context = m_f->context();
        context.ruleEngine = m_f->delegate.ruleEngine();
        m_pane = std::make_unique<StreamRulesSettingsTab>(context);
        m_pane->resize(700, 900);
        m_pane->show();
        return m_pane.get();
    }
    template <typename T>
    T *child(const QString &name)
    {
        // Unlike the editor test's helper, this takes the first match by name whether visible or
        // not. A widget left by a rebuild would still be found until settle() deletes it.
        return m_pane->findChild<T *>(name);
    }
    template <typename T>
    T *child(const QString &prefix, const StreamRule &rule)
    {
        return child<T>(prefix + rule.id.toString(QUuid::WithoutBraces));
    }
    // The list is built again on the next turn after a change.
    void settle()
    {
        // processEvents() runs the queued rebuild. Widgets released with deleteLater are only
        // destroyed by the explicit DeferredDelete send, so old rows stop answering findChild.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QByteArray savedBytes()
    {
        QFile file(m_f->configFile("stream-rules.json"));
        // A file that cannot be opened reads as empty bytes, which savedRules() turns into an
        // empty array.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QJsonArray savedRules() { return QJsonDocument::fromJson(savedBytes()).array(); }
    // Rows are found by the "rule-row-" prefix and sorted by their y position in the pane, so
    // names come out in on-screen order, not child order. Rows not visible in the pane, such as
    // one replaced by an open editor, are left out.
    QStringList shownNames()
    {
        QStringList names;
        QList<QWidget *> rows = m_pane->findChildren<QWidget *>(QRegularExpression(QStringLiteral("^rule-row-")));
        std::sort(rows.begin(), rows.end(), [this](QWidget *a, QWidget *b) {
            return a->mapTo(m_pane.get(), QPoint()).y() < b->mapTo(m_pane.get(), QPoint()).y();
        });
        for (QWidget *row : rows) {
            if (row->isVisibleTo(m_pane.get()))
                names << row->accessibleName();
        }
        return names;
    }
    // Works with either a QToolButton or a QPushButton that carries a menu. Finds the menu entry
    // by object name and triggers it as a click would.
    void chooseMenuItem(QAbstractButton *button, const QString &itemName)
    {
        auto *tool = qobject_cast<QToolButton *>(button);
        QMenu *menu = tool ? tool->menu() : qobject_cast<QPushButton *>(button)->menu();
        QVERIFY(menu);
        auto *item = menu->findChild<QAction *>(itemName);
        QVERIFY2(item, qPrintable(itemName));
        item->trigger();
    }

    std::unique_ptr<SettingsFixture> m_f;
    std::unique_ptr<StreamRulesSettingsTab> m_pane;
};

// An empty pane shows the empty card. Adding a blank rule opens the new-rule section with the
// draft's defaults: enabled, logContains, no actions, all services, 5 per hour, a 30-second
// cooldown, order 0 and no note. The name field takes focus and Save looks inert until the name
// has text. Saving clears the draft, writes one rule and lists it.
void TestStreamRulesPane::emptyPaneThenABlankRule()
{
    pane();
    QVERIFY(child<QWidget>(QStringLiteral("rules-empty"))->isVisible());
    chooseMenuItem(child<QAbstractButton>(QStringLiteral("rules-add")), QStringLiteral("rules-add-blank"));
    settle();
    // The empty card is deleted, not hidden, once a draft is open.
    QVERIFY(!child<QWidget>(QStringLiteral("rules-empty")));
    QVERIFY(child<QWidget>(QStringLiteral("rules-new-section"))->isVisible());
    QVERIFY(m_pane->isCreatingNew());
    const StreamRule blank = *m_pane->draft();
    QCOMPARE(blank.name, QString());
    QVERIFY(blank.enabled);
    QCOMPARE(blank.trigger.type, StreamTrigger::TriggerType::logContains);
    QVERIFY(blank.actions.isEmpty());
    QVERIFY(blank.appliesTo.isAllServices());
    QCOMPARE(blank.maxExecutionsPerHour, 5);
    QCOMPARE(blank.cooldownSeconds, 30);
    QCOMPARE(blank.order, 0);
    QVERIFY(!blank.experimentalNote);

    auto *name = child<QLineEdit>(QStringLiteral("rule-editor-name"));
    auto *save = child<QPushButton>(QStringLiteral("rule-editor-save"));
    QVERIFY(name->hasFocus());
    QVERIFY(!InertControl::looksEnabled(save));
    // One blank is a name; it is not trimmed.
    QTest::keyClick(name, Qt::Key_Space);
    QVERIFY(InertControl::looksEnabled(save));
    QTest::mouseClick(save, Qt::LeftButton);
    settle();
    QVERIFY(!m_pane->draft());
    QCOMPARE(config().streamRules().size(), 1);
    QCOMPARE(savedRules().size(), 1);
    // The saved name is the single space, untrimmed.
    QCOMPARE(savedRules().at(0).toObject().value(QLatin1String("name")).toString(), QStringLiteral(" "));
    QCOMPARE(shownNames(), QStringList{QStringLiteral(" ")});
}

void TestStreamRulesPane::newRulesGoAfterTheLastRule_data()
{
    QTest::addColumn<QString>("item");
    QTest::newRow("blank") << "rules-add-blank";
    QTest::newRow("template") << "rules-add-errorSpike";
}

// With the default rules loaded, a new rule, blank or from a template, is saved after them. The
// file and the list both hold 9 rules, "Mine" is last, and its stored order is 8.
void TestStreamRulesPane::newRulesGoAfterTheLastRule()
{
    QFETCH(QString, item);
    config().streamRules().assign(StreamRule::defaultRules());
    pane();
    chooseMenuItem(child<QAbstractButton>(QStringLiteral("rules-add")), item);
    settle();
    auto *name = child<QLineEdit>(QStringLiteral("rule-editor-name"));
    name->setText(QStringLiteral("Mine"));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("rule-editor-save")), Qt::LeftButton);
    settle();
    QCOMPARE(savedRules().size(), 9);
    QCOMPARE(shownNames().size(), 9);
    QCOMPARE(shownNames().last(), QStringLiteral("Mine"));
    QCOMPARE(savedRules().last().toObject().value(QLatin1String("order")).toInteger(), 8);
}

// The rule is written to disk first and the fixture's save count is noted. Editing renames the
// rule and adds an action, then Cancel is pressed. The model still holds a rule equal to the
// original, no save happened, the file bytes match and the list is unchanged. So the editor works
// on a copy, not on the stored rule.
void TestStreamRulesPane::cancelWritesNothing()
{
    const StreamRule rule = addRule(QStringLiteral("Watch"), 0);
    m_f->delegate.saveAllConfig();
    const QByteArray before = savedBytes();
    const int saves = m_f->saves;
    pane();
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("rule-edit-"), rule), Qt::LeftButton);
    settle();
    QCOMPARE(m_pane->editingRuleId(), rule.id);
    // The editor stands in the row's place.
    QVERIFY(!child<QWidget>(QStringLiteral("rule-row-"), rule));
    child<QLineEdit>(QStringLiteral("rule-editor-name"))->setText(QStringLiteral("Changed"));
    chooseMenuItem(child<QAbstractButton>(QStringLiteral("rule-editor-add-action")),
                   QStringLiteral("rule-editor-add-runCommand"));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("rule-editor-cancel")), Qt::LeftButton);
    settle();
    QVERIFY(!m_pane->draft());
    QCOMPARE(config().streamRules().at(0), rule);
    QCOMPARE(m_f->saves, saves);
    QCOMPARE(savedBytes(), before);
    QCOMPARE(shownNames(), QStringList{QStringLiteral("Watch")});
}

void TestStreamRulesPane::movesRenumberEveryRule_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("rule");
    QTest::addColumn<QStringList>("names");
    // Stored orders with a gap and a tie: display order A(0) B(0) C(5) D(9).
    QTest::newRow("down") << "rule-down-" << 1 << QStringList{"A", "C", "B", "D"};
    QTest::newRow("up") << "rule-up-" << 3 << QStringList{"A", "B", "D", "C"};
    QTest::newRow("first up does nothing") << "rule-up-" << 0 << QStringList{"A", "B", "C", "D"};
    QTest::newRow("last down does nothing") << "rule-down-" << 3 << QStringList{"A", "B", "C", "D"};
}

// Rules go into the model out of order: C5, A0, D9, B0. shown gives them in the display order the
// data rows assume, A B C D. The index in each row picks the rule whose button is pressed.
void TestStreamRulesPane::movesRenumberEveryRule()
{
    QFETCH(QString, button);
    QFETCH(int, rule);
    QFETCH(QStringList, names);
    const QList<StreamRule> rules{addRule(QStringLiteral("C"), 5), addRule(QStringLiteral("A"), 0),
                                  addRule(QStringLiteral("D"), 9), addRule(QStringLiteral("B"), 0)};
    const QList<StreamRule> shown{rules.at(1), rules.at(3), rules.at(0), rules.at(2)};
    pane();
    auto *control = child<QAbstractButton>(button, shown.at(rule));
    // The first rule's up button and the last rule's down button are disabled. For those rows the
    // test only checks the list and stops.
    if (!control->isEnabled()) {
        QCOMPARE(shownNames(), names);
        return;
    }
    QTest::mouseClick(control, Qt::LeftButton);
    settle();
    QCOMPARE(shownNames(), names);
    // The file holds the new order, every order equal to its position.
    const QJsonArray saved = savedRules();
    QCOMPARE(saved.size(), 4);
    for (const QJsonValue &value : saved) {
        const QJsonObject object = value.toObject();
        // For example, in the "down" row C is saved with order 1 and B with order 2, whatever
        // their stored orders were before.
        QCOMPARE(object.value(QLatin1String("order")).toInt(), names.indexOf(object.value(QLatin1String("name")).toString()));
    }
}

// While "Kept" is open in the editor with an unsaved rename, deleting "Gone" writes the file at
// once (1 rule left). The editor stays open on Kept's id with the rename intact. Saving then
// writes the rename. Deleting the last rule shows the empty card and leaves an empty array on
// disk.
void TestStreamRulesPane::deleteSavesAtOnceAndKeepsAnOpenEditor()
{
    const StreamRule kept = addRule(QStringLiteral("Kept"), 0);
    const StreamRule gone = addRule(QStringLiteral("Gone"), 1);
    pane();
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("rule-edit-"), kept), Qt::LeftButton);
    settle();
    child<QLineEdit>(QStringLiteral("rule-editor-name"))->setText(QStringLiteral("Kept, renamed"));
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("rule-delete-"), gone), Qt::LeftButton);
    settle();
    QCOMPARE(savedRules().size(), 1);
    QCOMPARE(m_pane->editingRuleId(), kept.id);
    // The draft lives on through the list's rebuild.
    QCOMPARE(child<QLineEdit>(QStringLiteral("rule-editor-name"))->text(), QStringLiteral("Kept, renamed"));
    QTest::mouseClick(child<QPushButton>(QStringLiteral("rule-editor-save")), Qt::LeftButton);
    settle();
    QCOMPARE(savedRules().at(0).toObject().value(QLatin1String("name")).toString(), QStringLiteral("Kept, renamed"));
    // The last rule gone: the empty card at once.
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("rule-delete-"), kept), Qt::LeftButton);
    settle();
    QVERIFY(child<QWidget>(QStringLiteral("rules-empty"))->isVisible());
    QCOMPARE(savedRules().size(), 0);
}

// Each row is checked against its rule. Noted has an experimental note, so it shows an
// "Experimental" badge with the note as its tooltip, plus a note line. Its three scope ids match
// no service, yet the row still reads "3 specific services". The actions are joined with "and". A
// runCommand rule gets a "Destructive" badge and no note. A notification-only rule gets no badge,
// an empty quoted trigger and "All services". The switches follow enabled.
void TestStreamRulesPane::rowShowsItsRule()
{
    using T = StreamAction::ActionType;
    StreamRule noted = addRule(QStringLiteral("Noted"), 0, {T::stopService, T::stopService});
    noted.experimentalNote = QStringLiteral("Still being tried out");
    noted.appliesTo = RuleScope::specific({QUuid::createUuid(), QUuid::createUuid(), QUuid::createUuid()});
    // addRule appended a copy, so the edited local rule is written back into the model.
    config().streamRules().replace(noted);
    const StreamRule destructive = addRule(QStringLiteral("Fixer"), 1, {T::runCommand}, true);
    const StreamRule plain = addRule(QStringLiteral("Quiet"), 2, {T::notification});
    pane();
    QCOMPARE(child<QWidget>(QStringLiteral("rule-badge-"), noted)->accessibleName(), QStringLiteral("Experimental"));
    QCOMPARE(child<QWidget>(QStringLiteral("rule-badge-"), noted)->toolTip(), QStringLiteral("Still being tried out"));
    QVERIFY(child<QWidget>(QStringLiteral("rule-note-"), noted)->isVisible());
    QCOMPARE(child<QLabel>(QStringLiteral("rule-scope-"), noted)->text(), QStringLiteral("3 specific services"));
    QCOMPARE(child<QWidget>(QStringLiteral("rule-actions-"), noted)->accessibleName(),
             QStringLiteral("Stop Service and Stop Service"));
    QCOMPARE(child<QWidget>(QStringLiteral("rule-badge-"), destructive)->accessibleName(), QStringLiteral("Destructive"));
    QVERIFY(!child<QWidget>(QStringLiteral("rule-note-"), destructive));
    QVERIFY(!child<QWidget>(QStringLiteral("rule-badge-"), plain));
    QVERIFY(child<SwitchToggle>(QStringLiteral("rule-switch-"), destructive)->isChecked());
    QVERIFY(!child<SwitchToggle>(QStringLiteral("rule-switch-"), plain)->isChecked());
    QCOMPARE(child<QLabel>(QStringLiteral("rule-trigger-"), plain)->text(), QStringLiteral("Log contains “”"));
    QCOMPARE(child<QLabel>(QStringLiteral("rule-scope-"), plain)->text(), QStringLiteral("All services"));
}

// The rule holds only these four action types, so switching it on asks nothing: no confirmation
// box, the model and file both say enabled, and the switch shows on.
void TestStreamRulesPane::switchingOnWithoutServiceActionsSavesAtOnce()
{
    using T = StreamAction::ActionType;
    const StreamRule rule = addRule(QStringLiteral("Harmless"), 0,
                                    {T::notification, T::soundAlert, T::openURL, T::copyToClipboard});
    pane();
    child<SwitchToggle>(QStringLiteral("rule-switch-"), rule)->toggle();
    settle();
    QVERIFY(!m_pane->confirmation());
    QVERIFY(config().streamRules().at(0).enabled);
    QVERIFY(savedRules().at(0).toObject().value(QLatin1String("enabled")).toBool());
    QVERIFY(child<SwitchToggle>(QStringLiteral("rule-switch-"), rule)->isChecked());
}

void TestStreamRulesPane::switchingKeepsTheListWhereItIs()
{
    // In the settings window the pane scrolls; switching a rule further down
    // must leave the rows where they are, so the next click hits the row the
    // user aims at.
    QList<StreamRule> rules;
    // Forty rules make the list tall enough to scroll inside a 500-pixel area.
    for (int i = 0; i < 40; ++i)
        rules.append(addRule(QStringLiteral("Rule %1").arg(i), i));
    SettingsContext context = m_f->context();
    context.ruleEngine = m_f->delegate.ruleEngine();
    QScrollArea area;
    area.setWidgetResizable(true);
    area.resize(700, 500);
    // The area takes ownership of the pane, so m_pane stays empty and lookups go through
    // area.widget().
    area.setWidget(new StreamRulesSettingsTab(context));
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QScrollBar *bar = area.verticalScrollBar();
    // Waits until layout has given the scroll bar a large range before scrolling to the middle.
    QTRY_VERIFY(bar->maximum() > 2000);
    bar->setValue(bar->maximum() / 2);
    QCoreApplication::processEvents();
    const int scrolled = bar->value();
    auto *target = area.widget()->findChild<SwitchToggle *>(QStringLiteral("rule-switch-")
                                                            + rules.at(20).id.toString(QUuid::WithoutBraces));
    QVERIFY(target);
    const QPoint before = target->mapTo(&area, QPoint());
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    settle();
    QCoreApplication::processEvents();
    QVERIFY(config().streamRules().at(20).enabled);
    // The switch is looked up again because the rebuild may have replaced it. The scroll value and
    // the switch's place in the area must both be unchanged.
    auto *again = area.widget()->findChild<SwitchToggle *>(QStringLiteral("rule-switch-")
                                                           + rules.at(20).id.toString(QUuid::WithoutBraces));
    QVERIFY(again);
    QCOMPARE(bar->value(), scrolled);
    QCOMPARE(again->mapTo(&area, QPoint()), before);
}

// Each row says whether the question is confirmed, which actions the rule has, and which action's
// name the question must list. With a notification plus killPort, only "Kill Port" is named.
void TestStreamRulesPane::destructiveRuleAsksFirst_data()
{
    using T = StreamAction::ActionType;
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<QList<StreamAction::ActionType>>("actions");
    QTest::addColumn<QString>("named");
    QTest::newRow("cancel") << false << QList<T>{T::restartService} << QStringLiteral("Restart Service");
    QTest::newRow("enable") << true << QList<T>{T::restartService} << QStringLiteral("Restart Service");
    // Killing what holds a port ends a process too.
    QTest::newRow("a port kill alone") << true << QList<T>{T::notification, T::killPort} << QStringLiteral("Kill Port");
}

// The rule is saved to disk, then switched on with Space. The switch stays off and
// pendingDestructiveEnable() holds the rule while the question is open. The message box is waited
// for because it may appear later. After the choice nothing is pending. Confirming enables and
// saves the rule, and switching it off again asks nothing. Cancelling leaves the file bytes as
// they were and the switch off.
void TestStreamRulesPane::destructiveRuleAsksFirst()
{
    QFETCH(bool, confirm);
    QFETCH(QList<StreamAction::ActionType>, actions);
    QFETCH(QString, named);
    const StreamRule rule = addRule(QStringLiteral("Restarter"), 0, actions);
    m_f->delegate.saveAllConfig();
    const QByteArray before = savedBytes();
    pane();
    auto *toggle = child<SwitchToggle>(QStringLiteral("rule-switch-"), rule);
    QTest::keyClick(toggle, Qt::Key_Space);
    QMessageBox *box = m_pane->confirmation();
    QVERIFY(box);
    QTRY_VERIFY_WITH_TIMEOUT(box->isVisible(), 30000);
    QVERIFY(box->informativeText().startsWith(QStringLiteral("The rule “Restarter” can change running services: ") + named
                                              + QLatin1Char('.')));
    // The switch stays off while the question is open.
    QVERIFY(!toggle->isChecked());
    QCOMPARE(m_pane->pendingDestructiveEnable()->id, rule.id);
    QTest::mouseClick(box->findChild<QPushButton *>(confirm ? QStringLiteral("rules-confirm-enable-button")
                                                            : QStringLiteral("rules-confirm-cancel")),
                      Qt::LeftButton);
    settle();
    QVERIFY(!m_pane->pendingDestructiveEnable());
    QCOMPARE(config().streamRules().at(0).enabled, confirm);
    if (confirm) {
        QVERIFY(savedRules().at(0).toObject().value(QLatin1String("enabled")).toBool());
        QVERIFY(child<SwitchToggle>(QStringLiteral("rule-switch-"), rule)->isChecked());
        // Off again without a question.
        child<SwitchToggle>(QStringLiteral("rule-switch-"), rule)->toggle();
        settle();
        QVERIFY(!m_pane->confirmation());
        QVERIFY(!config().streamRules().at(0).enabled);
    } else {
        QCOMPARE(savedBytes(), before);
        QVERIFY(!child<SwitchToggle>(QStringLiteral("rule-switch-"), rule)->isChecked());
    }
}

// The test button's menu lists the services in the rule's scope, in store order, each prefixed
// with its emoji. A rule scoped to an id with no matching service gets a disabled button with a
// tooltip saying so.
void TestStreamRulesPane::testMenuOffersServicesInScope()
{
    const ServiceConfig web = addService(QStringLiteral("web"));
    const ServiceConfig api = addService(QStringLiteral("api & co"));
    const ServiceConfig worker = addService(QStringLiteral("worker"));
    const StreamRule all = addRule(QStringLiteral("All"), 0);
    StreamRule some = addRule(QStringLiteral("Some"), 1);
    // The rule's list order is not the menu's: the store's is.
    some.appliesTo = RuleScope::specific({worker.id, web.id});
    config().streamRules().replace(some);
    StreamRule none = addRule(QStringLiteral("None"), 2);
    none.appliesTo = RuleScope::specific({QUuid::createUuid()});
    config().streamRules().replace(none);
    pane();
    auto texts = [this](const StreamRule &rule) {
        QStringList items;
        auto *button = qobject_cast<QToolButton *>(child<QAbstractButton>(QStringLiteral("rule-test-"), rule));
        for (QAction *action : button->menu()->actions()) {
            if (!action->isSeparator())
                items << action->text();
        }
        return items;
    };
    // QAction text treats '&' as a shortcut marker, so a literal ampersand in the service name is
    // written doubled.
    QCOMPARE(texts(all), (QStringList{"🧪 web", "🧪 api && co", "🧪 worker"}));
    QCOMPARE(texts(some), (QStringList{"🧪 web", "🧪 worker"}));
    auto *disabled = child<QAbstractButton>(QStringLiteral("rule-test-"), none);
    QVERIFY(!disabled->isEnabled());
    QCOMPARE(disabled->toolTip(), QStringLiteral("No service in this rule's scope"));
    Q_UNUSED(api);
}

// The rule's command would create a marker file in a temporary directory. Testing it against web
// sets the result text and shows the banner at once. The engine's activity then reports the
// command it would have run. The banner later hides and the result clears, and the marker never
// exists, so nothing ran. The activity log is cleared first so only this test's entries are
// searched.
void TestStreamRulesPane::testIsADryRunAndShowsTheBanner()
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("ran"));
    const ServiceConfig web = addService(QStringLiteral("web"));
    StreamRule rule = addRule(QStringLiteral("Toucher"), 0, {StreamAction::ActionType::runCommand});
    rule.actions[0].config.command = QStringLiteral("touch '") + marker + QLatin1Char('\'');
    config().streamRules().replace(rule);
    pane();
    // Going by the comments in bannerFollowsTheLatestTest, the first duration is how long a result
    // holds and the second is when its clearing runs. Both are kept short here so the banner goes
    // within the wait.
    m_pane->setTestResultTiming(std::chrono::milliseconds(50), std::chrono::milliseconds(60));
    StreamRuleEngine *engine = m_f->delegate.ruleEngine();
    engine->activityLog().clear();
    chooseMenuItem(child<QAbstractButton>(QStringLiteral("rule-test-"), rule),
                   QStringLiteral("rule-test-service-") + web.id.toString(QUuid::WithoutBraces));
    QCOMPARE(m_pane->lastTestResult(), QStringLiteral("Tested “Toucher” against web"));
    QVERIFY(child<QWidget>(QStringLiteral("rules-test-banner"))->isVisible());
    QCOMPARE(child<QLabel>(QStringLiteral("rules-test-banner-text"))->text(), QStringLiteral("Tested “Toucher” against web"));
    // The engine reports the command it would have run, and runs nothing.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(engine->activity().begin(), engine->activity().end(),
                                         [](const StreamRuleActivity &entry) {
                                             return entry.detail.contains(QLatin1String("would run the command"));
                                         }),
                             30000);
    QTRY_VERIFY_WITH_TIMEOUT(!child<QWidget>(QStringLiteral("rules-test-banner"))->isVisible(), 30000);
    QVERIFY(!m_pane->lastTestResult());
    QVERIFY(!QFile::exists(marker));
}

void TestStreamRulesPane::bannerFollowsTheLatestTest()
{
    const ServiceConfig web = addService(QStringLiteral("web"));
    const StreamRule first = addRule(QStringLiteral("First"), 0);
    const StreamRule second = addRule(QStringLiteral("Second"), 1);
    pane();
    // A clearing that finds the stored expiry ahead leaves the text.
    m_pane->setTestResultTiming(std::chrono::hours(1), std::chrono::milliseconds(0));
    m_pane->runTest(first, web);
    m_pane->runTest(second, web);
    settle();
    QCOMPARE(m_pane->lastTestResult(), QStringLiteral("Tested “Second” against web"));
    QVERIFY(child<QWidget>(QStringLiteral("rules-test-banner"))->isVisible());
    // A clearing that comes before the expiry (timers may fire early) comes
    // again, so the banner still goes.
    m_pane->setTestResultTiming(std::chrono::milliseconds(300), std::chrono::milliseconds(10));
    m_pane->runTest(first, web);
    QCOMPARE(m_pane->lastTestResult(), QStringLiteral("Tested “First” against web"));
    QTRY_VERIFY_WITH_TIMEOUT(!m_pane->lastTestResult(), 30000);
    QVERIFY(!child<QWidget>(QStringLiteral("rules-test-banner"))->isVisible());
    // A test whose banner has expired clears at its clearing.
    m_pane->setTestResultTiming(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
    m_pane->runTest(first, web);
    QTRY_VERIFY_WITH_TIMEOUT(!m_pane->lastTestResult(), 30000);
    QVERIFY(!child<QWidget>(QStringLiteral("rules-test-banner"))->isVisible());
    // Without an engine a test does nothing at all.
    SettingsContext context = m_f->context();
    // The context here has no ruleEngine set, so runTest() leaves no result.
    StreamRulesSettingsTab bare(context);
    bare.runTest(first, web);
    QVERIFY(!bare.lastTestResult());
}

// The sandbox button opens a dialog that the pane keeps, shown at a fixed 820×720. Asking again
// returns the same dialog. Once it is closed, sandbox() goes back to null.
void TestStreamRulesPane::sandboxOpensAsAFixedSheet()
{
    pane();
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("rules-sandbox")), Qt::LeftButton);
    QDialog *sheet = m_pane->sandbox();
    QVERIFY(sheet);
    QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), 30000);
    QCOMPARE(sheet->size(), QSize(820, 720));
    // A second press brings the same sheet forward.
    m_pane->showSandbox();
    QCOMPARE(m_pane->sandbox(), sheet);
    sheet->close();
    QTRY_VERIFY_WITH_TIMEOUT(!m_pane->sandbox(), 30000);
}

ZORLA_TEST(TestStreamRulesPane)
#include "tst_StreamRulesPane.moc"
