/*
 * Tests StreamRuleEditor by building it over a blank draft that the test shares, driving its
 * controls with QTest and reading the result straight from the draft's fields. Each test function
 * gets a new SettingsFixture in init(). cleanup() drops the editor before the fixture, so the
 * editor never outlives the configuration it was built on. Controls are found by object name
 * through child(), which counts only visible widgets and wants exactly one. The callbacks count
 * saves and cancels and record every sound name asked for.
 */
#include "SettingsFixture.h"
#include "common/TestMain.h"
#include "settings/rules/SmallStepper.h"
#include "settings/rules/StreamRuleEditor.h"
#include "settings/rules/StreamRulesSettingsTab.h"
#include "state/ConfigModel.h"
#include "state/DazivState.h"
#include "widgets/InertControl.h"
#include "widgets/SegmentedPicker.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>


// The rule editor on a draft: the trigger's controls and the pattern they
// write, the actions with their rows, the scope and the limits.
class TestStreamRulesEditor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_f = std::make_unique<SettingsFixture>(); }
    void cleanup()
    {
        // The editor goes first: it was built on config() from the fixture, which is only
        // reachable while m_f is alive.
        m_editor.reset();
        m_f.reset();
    }
    void choosingAKindKeepsThePattern();
    void frequencySteppers();
    void absenceTextAndMinutes();
    void actionsAddAndDeleteByPosition();
    void actionRowsWriteTheirFields();
    void scopeStartsWithEveryServiceTicked();
    void limitsKeepValuesOffTheirControls();
    void cooldownShowsItsValue_data();
    void cooldownShowsItsValue();
    void saveAndCancelGoBack();

private:
    // Reaches the model through the fixture's delegate; it is only valid between init() and
    // cleanup(), while m_f is set.
    ConfigModel &config() { return m_f->delegate.dazivState()->config(); }
    // Appends a service with a fresh id and an order equal to the count before the append, so
    // services added one after another get orders 0, 1, 2. The id comes back so a test can build
    // the name of that service's scope checkbox.
    QUuid addService(const QString &name)
    {
        ServiceConfig s;
        s.id = QUuid::createUuid();
        s.name = name;
        s.order = config().services().size();
        config().services().append(s);
        return s.id;
    }
    // Each call makes a new blank draft and a new editor on it. Assigning to m_editor destroys the
    // previous editor only after the new one is built. The draft is a shared_ptr held by both, so
    // every edit made through the controls shows up in m_draft at once. playSound records the name
    // and reports success.
    StreamRuleEditor *editor(StreamTrigger trigger = {})
    {
        m_draft = std::make_shared<StreamRule>(StreamRulesSettingsTab::blankRule());
        m_draft->trigger = trigger;
        StreamRuleEditor::Callbacks callbacks;
        callbacks.onSave = [this] { ++m_saved; };
        callbacks.onCancel = [this] { ++m_cancelled; };
        callbacks.playSound = [this](const QString &name) {
            m_played << name;
            return true;
        };
        m_editor = std::make_unique<StreamRuleEditor>(m_draft, config(), callbacks);
        // show() matters: child() drops widgets whose isVisible() is false, and nothing in an
        // unshown window is visible.
        m_editor->resize(700, 700);
        m_editor->show();
        return m_editor.get();
    }
    // Searches the whole editor tree by object name and keeps only visible widgets. A control of
    // another trigger kind, or a row still waiting for deletion, therefore does not count. Zero
    // matches and two or more matches both give nullptr, so QVERIFY(!child(...)) checks that a
    // control is absent, and a name shown twice also fails.
    template <typename T>
    T *child(const QString &name)
    {
        QList<T *> found = m_editor->findChildren<T *>(name);
        found.removeIf([](T *widget) { return !widget->isVisible(); });
        return found.size() == 1 ? found.first() : nullptr;
    }
    // setCurrentIndex() alone never emits activated(), which Qt only sends for user choices. The
    // signal is emitted by hand so the editor reacts as if the user had picked the entry.
    void chooseKind(int index)
    {
        auto *kind = child<QComboBox>(QStringLiteral("rule-editor-type"));
        kind->setCurrentIndex(index);
        Q_EMIT kind->activated(index);
    }
    // The add button's menu holds one QAction per type, named "rule-editor-add-" plus the type's
    // string. trigger() acts like a click on it.
    void addAction(StreamAction::ActionType type)
    {
        auto *add = child<QToolButton>(QStringLiteral("rule-editor-add-action"));
        add->menu()->findChild<QAction *>(QStringLiteral("rule-editor-add-") + toString(type))->trigger();
    }
    // Reads the pattern from the draft, not from a control, so the asserts check what the editor
    // actually wrote.
    const QString &pattern() const { return m_draft->trigger.pattern; }

    std::unique_ptr<SettingsFixture> m_f;
    std::shared_ptr<StreamRule> m_draft;
    std::unique_ptr<StreamRuleEditor> m_editor;
    int m_saved = 0;
    int m_cancelled = 0;
    QStringList m_played;
};

// Walks one draft through several kinds by index. The check on the next lines shows index 2 is
// logLevel. The pattern survives each switch unless the new kind's control rewrites it. For
// example, "abc" stays under level because it matches no segment, and "x7" is replaced by "5:60"
// under frequency.
void TestStreamRulesEditor::choosingAKindKeepsThePattern()
{
    using T = StreamTrigger::TriggerType;
    editor({T::logContains, QStringLiteral("abc")});
    QCOMPARE(child<QLineEdit>(QStringLiteral("rule-editor-pattern"))->text(), QStringLiteral("abc"));
    // Level: a pattern that is no level chooses no segment and stays.
    chooseKind(2);
    QCOMPARE(m_draft->trigger.type, T::logLevel);
    QCOMPARE(pattern(), QStringLiteral("abc"));
    auto *level = child<SegmentedPicker>(QStringLiteral("rule-editor-level"));
    QVERIFY(!level->currentValue().isValid());
    // Segment 1 stores "warn" as the pattern, replacing "abc".
    QTest::mouseClick(level->segments().at(1), Qt::LeftButton);
    QCOMPARE(pattern(), QStringLiteral("warn"));
    // Health: any text is stored; an empty field shows "3".
    chooseKind(3);
    auto *failures = child<QLineEdit>(QStringLiteral("rule-editor-failures"));
    QCOMPARE(failures->text(), QStringLiteral("warn"));
    // Clearing the field empties the stored pattern and shows the "3" placeholder instead of
    // writing it.
    failures->clear();
    QCOMPARE(failures->placeholderText(), QStringLiteral("3"));
    QCOMPARE(pattern(), QString());
    // Exit: no control, the pattern untouched.
    QTest::keyClicks(failures, QStringLiteral("x7"));
    chooseKind(4);
    QVERIFY(child<QLabel>(QStringLiteral("rule-editor-exit-text")));
    QCOMPARE(pattern(), QStringLiteral("x7"));
    // Frequency: what the engine could not read takes the values shown.
    chooseKind(5);
    // "x7" cannot be read as count:seconds, so the pattern takes the values the steppers show, and
    // the count stepper reads 5.
    QCOMPARE(pattern(), QStringLiteral("5:60"));
    QCOMPARE(child<SmallStepper>(QStringLiteral("rule-editor-count"))->value(), 5);
    // Regex keeps the frequency's text as it is.
    chooseKind(1);
    QCOMPARE(child<QLineEdit>(QStringLiteral("rule-editor-pattern"))->text(), QStringLiteral("5:60"));
}

// "2:3600" puts both steppers at an end: the count cannot go below 2 and the seconds cannot go
// above 3600, so those buttons are disabled. Clicks on them leave the pattern alone. The live
// buttons then step the count by 1 and the seconds by 10: 2→3, then 3600→3590.
void TestStreamRulesEditor::frequencySteppers()
{
    editor({StreamTrigger::TriggerType::frequency, QStringLiteral("2:3600")});
    auto *count = child<SmallStepper>(QStringLiteral("rule-editor-count"));
    auto *seconds = child<SmallStepper>(QStringLiteral("rule-editor-seconds"));
    QVERIFY(!count->downButton()->isEnabled());
    QVERIFY(!seconds->upButton()->isEnabled());
    QTest::mouseClick(count->downButton(), Qt::LeftButton);
    QTest::mouseClick(seconds->upButton(), Qt::LeftButton);
    QCOMPARE(pattern(), QStringLiteral("2:3600"));
    QTest::mouseClick(count->upButton(), Qt::LeftButton);
    QCOMPARE(pattern(), QStringLiteral("3:3600"));
    QTest::mouseClick(seconds->downButton(), Qt::LeftButton);
    QCOMPARE(pattern(), QStringLiteral("3:3590"));
    // The keyboard steps too.
    QTest::keyClick(count, Qt::Key_Up);
    QCOMPARE(pattern(), QStringLiteral("4:3590"));
}

// ":5" is an empty text with 5 minutes. The text field refuses ':' because it would split the
// pattern, so typing "a:pi" stores "api:5". One minute up gives "api:6", and the stepper's
// accessible description follows.
void TestStreamRulesEditor::absenceTextAndMinutes()
{
    editor({StreamTrigger::TriggerType::absence, QStringLiteral(":5")});
    auto *text = child<QLineEdit>(QStringLiteral("rule-editor-absence-text"));
    QCOMPARE(text->text(), QString());
    QTest::keyClicks(text, QStringLiteral("a:pi"));
    // The pattern separates text and minutes with ":", so none is taken.
    QCOMPARE(text->text(), QStringLiteral("api"));
    QCOMPARE(pattern(), QStringLiteral("api:5"));
    QTest::mouseClick(child<SmallStepper>(QStringLiteral("rule-editor-minutes"))->upButton(), Qt::LeftButton);
    QCOMPARE(pattern(), QStringLiteral("api:6"));
    QCOMPARE(child<SmallStepper>(QStringLiteral("rule-editor-minutes"))->accessibleDescription(), QStringLiteral("6 min"));
}

// Three actions are added, then deleted by row position. Positions renumber after each delete:
// removing row 1 leaves the first and third actions, in order and with their ids. No
// "action-delete-2" is left. Clicking "action-delete-0" twice then empties the list and brings the
// empty label back.
void TestStreamRulesEditor::actionsAddAndDeleteByPosition()
{
    using A = StreamAction::ActionType;
    editor();
    QVERIFY(child<QLabel>(QStringLiteral("rule-editor-no-actions")));
    addAction(A::soundAlert);
    addAction(A::restartService);
    addAction(A::soundAlert);
    // Rows are rebuilt with deferred deletion; flushing it removes the old rows before child()
    // looks for a single match.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_draft->actions.size(), 3);
    QVERIFY(!child<QLabel>(QStringLiteral("rule-editor-no-actions")));
    const QUuid first = m_draft->actions.at(0).id;
    const QUuid third = m_draft->actions.at(2).id;
    // Two actions of the same type still get distinct ids, which is what keeps the
    // delete-by-position checks meaningful.
    QVERIFY(first != third);
    // A new sound alert starts with "Glass" as its sound.
    QCOMPARE(m_draft->actions.at(2).config.soundName, QStringLiteral("Glass"));
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("action-delete-1")), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(m_draft->actions.size(), 2);
    QCOMPARE(m_draft->actions.at(0).id, first);
    QCOMPARE(m_draft->actions.at(1).id, third);
    QVERIFY(!child<QAbstractButton>(QStringLiteral("action-delete-2")));
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("action-delete-0")), Qt::LeftButton);
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("action-delete-0")), Qt::LeftButton);
    QVERIFY(m_draft->actions.isEmpty());
    QVERIFY(child<QLabel>(QStringLiteral("rule-editor-no-actions")));
}

// Adds five action types, one row each, in this order: notification 0, runCommand 1,
// captureToTimeline 2, restartService 3, soundAlert 4. Each row is then driven by its own control.
// child() must find exactly one swatch, delay box or sound box, so only one row shows each of
// them.
void TestStreamRulesEditor::actionRowsWriteTheirFields()
{
    using A = StreamAction::ActionType;
    editor();
    for (const A type : {A::notification, A::runCommand, A::captureToTimeline, A::restartService, A::soundAlert})
        addAction(type);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Takes the first QLineEdit inside the row named "action-row-N", which is the row's text
    // field.
    auto field = [this](int row) { return child<QWidget>(QStringLiteral("action-row-") + QString::number(row))->findChild<QLineEdit *>(); };
    QTest::keyClicks(field(0), QStringLiteral("hi"));
    QCOMPARE(m_draft->actions.at(0).config.notificationBody, QStringLiteral("hi"));
    field(0)->clear();
    // An empty body is no body; an empty command stays a command.
    QVERIFY(!m_draft->actions.at(0).config.notificationBody);
    QTest::keyClicks(field(1), QStringLiteral("ls"));
    field(1)->clear();
    // Clearing the command stores an empty string that is still set, while clearing the body above
    // drops the body.
    QCOMPARE(m_draft->actions.at(1).config.command, QString(QLatin1String("")));
    QVERIFY(m_draft->actions.at(1).config.command.has_value());

    // The captureToTimeline row opens with this swatch checked. Picking another unchecks it and
    // writes that colour's hex to colorHex.
    auto *ringed = child<QAbstractButton>(QStringLiteral("action-color-007AFF"));
    QVERIFY(ringed->isChecked());
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("action-color-AF52DE")), Qt::LeftButton);
    QCOMPARE(m_draft->actions.at(2).config.colorHex, QStringLiteral("AF52DE"));
    QVERIFY(!ringed->isChecked());
    // Clicking the swatch that is already chosen leaves it checked rather than toggling it off.
    QTest::mouseClick(child<QAbstractButton>(QStringLiteral("action-color-AF52DE")), Qt::LeftButton);
    QVERIFY(child<QAbstractButton>(QStringLiteral("action-color-AF52DE"))->isChecked());

    auto *delay = child<QComboBox>(QStringLiteral("action-delay"));
    QCOMPARE(delay->currentText(), QStringLiteral("3s"));
    // The delay starts at "3s". Index 3 stores 10 seconds for the restartService action.
    delay->setCurrentIndex(3);
    Q_EMIT delay->activated(3);
    QCOMPARE(m_draft->actions.at(3).config.delaySeconds, 10);

    auto *sound = child<QComboBox>(QStringLiteral("action-sound"));
    QCOMPARE(sound->count(), 14);
    QCOMPARE(sound->currentText(), QStringLiteral("Glass"));
    // The sound box lists 14 sounds and starts on "Glass". Picking index 0 stores "Basso", and the
    // test button passes that name once to playSound.
    sound->setCurrentIndex(0);
    Q_EMIT sound->activated(0);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("action-sound-test")), Qt::LeftButton);
    QCOMPARE(m_draft->actions.at(4).config.soundName, QStringLiteral("Basso"));
    QCOMPARE(m_played, QStringList{QStringLiteral("Basso")});
}

// With two services, switching the scope to specific ticks both services. Unticking both keeps an
// empty specific scope and keeps the boxes shown, rather than falling back to all services. Going
// back to all removes the boxes. The second half rebuilds the editor on a scope that holds only an
// id with no service. Ticking web keeps that id first and appends web after it.
void TestStreamRulesEditor::scopeStartsWithEveryServiceTicked()
{
    const QUuid web = addService(QStringLiteral("web"));
    const QUuid api = addService(QStringLiteral("api"));
    editor();
    auto *scope = child<SegmentedPicker>(QStringLiteral("rule-editor-scope"));
    QTest::mouseClick(scope->segments().at(1), Qt::LeftButton);
    QCOMPARE(m_draft->appliesTo, RuleScope::specific({web, api}));
    auto box = [this](const QUuid &id) {
        return child<QCheckBox>(QStringLiteral("rule-editor-service-") + id.toString(QUuid::WithoutBraces));
    };
    QVERIFY(box(web)->isChecked() && box(api)->isChecked());
    box(web)->click();
    box(api)->click();
    QCOMPARE(m_draft->appliesTo, RuleScope::specific({}));
    QVERIFY(box(web)->isVisible());
    box(api)->click();
    QCOMPARE(m_draft->appliesTo, RuleScope::specific({api}));
    QTest::mouseClick(scope->segments().at(0), Qt::LeftButton);
    QVERIFY(m_draft->appliesTo.isAllServices());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After the deferred deletes run, the checkboxes are gone, not just hidden.
    QVERIFY(!box(web));
    // The id of a service that went stays while others are ticked.
    const QUuid gone = QUuid::createUuid();
    m_editor.reset();
    editor();
    // The scope is set after the editor was built, so the editor is rebuilt (old one dropped
    // first) to read it.
    m_draft->appliesTo = RuleScope::specific({gone});
    m_editor.reset();
    m_editor = std::make_unique<StreamRuleEditor>(m_draft, config(), StreamRuleEditor::Callbacks{[] {}, [] {}, {}});
    m_editor->show();
    box(web)->click();
    QCOMPARE(m_draft->appliesTo, RuleScope::specific({gone, web}));
}

// A stored 60 per hour shows as 60 with the up button disabled, so 60 is the stepper's top. One
// step down stores 50, a step of 10.
void TestStreamRulesEditor::limitsKeepValuesOffTheirControls()
{
    editor();
    m_draft->maxExecutionsPerHour = 60;
    m_editor = std::make_unique<StreamRuleEditor>(m_draft, config(), StreamRuleEditor::Callbacks{[] {}, [] {}, {}});
    m_editor->show();
    auto *perHour = child<SmallStepper>(QStringLiteral("rule-editor-max-per-hour"));
    QCOMPARE(perHour->value(), 60);
    QVERIFY(!perHour->upButton()->isEnabled());
    QTest::mouseClick(perHour->downButton(), Qt::LeftButton);
    QCOMPARE(m_draft->maxExecutionsPerHour, 50);
}

// Each row gives a stored cooldown in seconds, the segment labels expected, and the one that
// should be checked. A value not offered gets its own segment in order of size: 1 goes first as
// "1s", 120 goes between "60s" and "5 min", and 7200 goes last as "120 min".
void TestStreamRulesEditor::cooldownShowsItsValue_data()
{
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<QStringList>("choices");
    QTest::addColumn<QString>("chosen");
    const QStringList offered{QStringLiteral("10s"), QStringLiteral("30s"), QStringLiteral("60s"), QStringLiteral("5 min")};
    QTest::newRow("offered") << qint64(30) << offered << QStringLiteral("30s");
    QTest::newRow("one second") << qint64(1)
                                << QStringList{QStringLiteral("1s"), QStringLiteral("10s"), QStringLiteral("30s"),
                                               QStringLiteral("60s"), QStringLiteral("5 min")}
                                << QStringLiteral("1s");
    QTest::newRow("two minutes") << qint64(120)
                                 << QStringList{QStringLiteral("10s"), QStringLiteral("30s"), QStringLiteral("60s"),
                                                QStringLiteral("2 min"), QStringLiteral("5 min")}
                                 << QStringLiteral("2 min");
    QTest::newRow("an hour and more") << qint64(7200) << offered + QStringList{QStringLiteral("120 min")}
                                      << QStringLiteral("120 min");
}

// The cooldown's choices are written in the language's units; a stored
// value that is none of them is a choice of its own, chosen, in its place,
// and stays until another is chosen.
void TestStreamRulesEditor::cooldownShowsItsValue()
{
    // Opening the editor must leave the stored cooldown untouched. Only clicking "5 min" changes
    // it, to 300.
    QFETCH(qint64, stored);
    QFETCH(QStringList, choices);
    QFETCH(QString, chosen);
    editor();
    m_draft->cooldownSeconds = stored;
    m_editor = std::make_unique<StreamRuleEditor>(m_draft, config(), StreamRuleEditor::Callbacks{[] {}, [] {}, {}});
    m_editor->show();
    auto *cooldown = child<SegmentedPicker>(QStringLiteral("rule-editor-cooldown"));
    QStringList shown;
    for (const QPushButton *segment : cooldown->segments()) {
        shown << segment->text();
        QCOMPARE(segment->isChecked(), segment->text() == chosen);
    }
    QCOMPARE(shown, choices);
    QCOMPARE(cooldown->currentValue(), QVariant(stored));
    QCOMPARE(m_draft->cooldownSeconds, stored);
    QTest::mouseClick(cooldown->segments().at(choices.indexOf(QStringLiteral("5 min"))), Qt::LeftButton);
    QCOMPARE(m_draft->cooldownSeconds, 300);
}

// Save looks inert while the name is empty, and Return in the name field then does nothing. After
// typing "R", Return saves once. Cancel calls onCancel, but the draft keeps the typed name.
void TestStreamRulesEditor::saveAndCancelGoBack()
{
    editor();
    auto *save = child<QPushButton>(QStringLiteral("rule-editor-save"));
    QVERIFY(!InertControl::looksEnabled(save));
    auto *name = child<QLineEdit>(QStringLiteral("rule-editor-name"));
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(m_saved, 0);
    QTest::keyClicks(name, QStringLiteral("R"));
    QTest::keyClick(name, Qt::Key_Return);
    QCOMPARE(m_saved, 1);
    QTest::mouseClick(child<QPushButton>(QStringLiteral("rule-editor-cancel")), Qt::LeftButton);
    QCOMPARE(m_cancelled, 1);
    QCOMPARE(m_draft->name, QStringLiteral("R"));
}

ZORLA_TEST(TestStreamRulesEditor)
#include "tst_StreamRulesEditor.moc"
