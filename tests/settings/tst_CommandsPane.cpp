/*
 * Drives the Commands settings pane against a real configuration store and its files. Each slot
 * seeds services and commands into the shared ConfigModel, builds a fresh pane, then works it with
 * clicks, key events and direct store changes. It checks the shown rows, the filter chips, the
 * editor, the variable prompt, the recorded runs, the fixture's save counter and the written
 * commands.json. Store changes made after the pane is shown need settle() before the pane reflects
 * them. Only the last slot lets a run reach a process; every other slot records runs in m_runs
 * through the runCommand it sets in pane().
 */
#include "SettingsFixture.h"
#include "commands/CommandRegistryService.h"
#include "common/RecordBuilders.h"
#include "common/TestMain.h"
#include "settings/SettingsLabel.h"
#include "settings/commands/CapsuleFlow.h"
#include "settings/commands/CommandEditorForm.h"
#include "settings/commands/CommandRow.h"
#include "settings/commands/CommandsSettingsTab.h"
#include "settings/commands/ServicePickerButton.h"
#include "settings/commands/VariablePromptSheet.h"
#include "state/ConfigModel.h"
#include "state/DazivState.h"
#include "widgets/InertControl.h"
#include "widgets/PillButton.h"
#include "widgets/ReorderHandle.h"
#include "widgets/SymbolButton.h"

#include <QAbstractButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>

// The Commands pane on the shell's real store and configuration files.
class TestCommandsPane : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each slot starts with no recorded runs and its own SettingsFixture, so the saves counter and
    // the store reached through config() belong to this slot alone.
    void init()
    {
        m_runs.clear();
        m_f = std::make_unique<SettingsFixture>();
    }
    // The pane is released before the fixture, so it never outlives the fixture whose context it
    // was built from.
    void cleanup()
    {
        m_pane.reset();
        m_f.reset();
    }
    void emptyTextsAndTheFilterStrip();
    void filterHidesGlobalCommandsAndHandles();
    void rowsFollowTheOrderAndMovesRenumber_data();
    void rowsFollowTheOrderAndMovesRenumber();
    void deleteSavesAtOnceAndLeavesTheEditor();
    void filteringEditingAndRunningStoreNothing();
    void rowShowsBadgesTagsAndDescription();
    void newCommandIsAppendedWithOrderZero();
    void editReplacesInPlaceAsCustom();
    void saveOfACommandDeletedMeanwhileKeepsTheWork();
    void addWhileEditingDropsTheDraft();
    void variablesHintFollowsTheCommand();
    void servicesMenuTogglesInChosenOrder();
    void tabFollowsTheReadingOrder();
    void runWithoutVariablesRunsAsStored_data();
    void runWithoutVariablesRunsAsStored();
    void promptFillsEveryVariableOnce();
    void promptCancelRunsNothing();
    void promptedRunReachesATerminal();

private:
    // Every helper and assertion goes through this one model, the same store the pane watches; it
    // needs m_f, which init() sets.
    ConfigModel &config() { return m_f->delegate.dazivState()->config(); }
    // Passes the current service count to the builder, so successive calls get 0, 1, 2 and so on.
    // It appends straight to the store without saving, and returns the record so callers can use
    // its id.
    ServiceConfig addService(const QString &name, const QString &emoji)
    {
        ServiceConfig s = RecordBuilders::service(name, config().services().size());
        s.iconEmoji = emoji;
        config().services().append(s);
        return s;
    }
    // Commands keep the store order they are appended in, while their shown order comes from the
    // order field. The default text "true" has no $NAME reference, so running it skips the prompt.
    // An empty service list makes a global command, which only the "All" chip shows. Appending
    // does not save: m_f->saves is left unchanged.
    Command addCommand(const QString &name, qint64 order, const QString &text = QStringLiteral("true"),
                       const QList<QUuid> &services = {})
    {
        Command c = RecordBuilders::command(name, text);
        c.order = order;
        c.serviceIds = services;
        config().commands().append(c);
        return c;
    }
    // Replaces any earlier pane. The runCommand hook records the command instead of starting
    // anything, so tests compare m_runs. The fixed size and show() make the isVisible and geometry
    // checks meaningful. Records added before this call are listed at once.
    CommandsSettingsTab *pane()
    {
        SettingsContext context = m_f->context();
        context.runCommand = [this](const Command &command) { m_runs.append(command); };
        m_pane = std::make_unique<CommandsSettingsTab>(context);
        m_pane->resize(640, 900);
        m_pane->show();
        return m_pane.get();
    }
    // Finds by objectName among the pane's descendants and returns null when none matches; callers
    // dereference the result directly.
    template <typename T>
    T *child(const QString &name)
    {
        return m_pane->findChild<T *>(name);
    }
    // Without braces, this id is the suffix of the per-command object names such as
    // "command-row-<id>", "command-badges-<id>" and "command-text-<id>".
    static QString key(const Command &c) { return c.id.toString(QUuid::WithoutBraces); }
    // The list follows the store on the next turn.
    void settle() { QCoreApplication::processEvents(); }
    // Only rows the pane currently shows, in display order; a row replaced by its open editor or
    // hidden by the filter is left out.
    QStringList shownNames()
    {
        QStringList names;
        for (CommandRow *row : m_pane->shownRows())
            names << row->command().name;
        return names;
    }
    // Reads the file the pane saves to. A missing file gives an empty array, and so does JSON
    // whose top level is not an array.
    QJsonArray savedCommands()
    {
        QFile file(m_f->configFile("commands.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).array();
    }
    // Sorts by the written "order" field, and stable_sort keeps file order among equal orders. For
    // example, orders {1, 0, 1} for names {x, y, z} give y, x, z.
    QStringList savedNamesByOrder()
    {
        QList<QPair<qint64, QString>> pairs;
        for (const QJsonValue &v : savedCommands())
            pairs.append({v[QStringLiteral("order")].toInteger(), v[QStringLiteral("name")].toString()});
        std::stable_sort(pairs.begin(), pairs.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        QStringList names;
        for (const auto &p : pairs)
            names << p.second;
        return names;
    }
    CommandRow *row(const Command &c) { return child<CommandRow>(QStringLiteral("command-row-") + key(c)); }
    // Requires the control to be visible and enabled first, so a test never clicks something a
    // user could not press.
    void click(QAbstractButton *button)
    {
        QVERIFY(button);
        QVERIFY(button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Recreated in init() and released in cleanup() after the pane.
    std::unique_ptr<SettingsFixture> m_f;
    // Built by pane() or, in the terminal test, directly; released before m_f.
    std::unique_ptr<CommandsSettingsTab> m_pane;
    // Every command handed to runCommand, in call order, including prompted runs with their values
    // filled in.
    QList<Command> m_runs;
};

// The empty text changes with the filter, and the filter strip appears only once at least one
// service exists. A service whose chip was chosen can vanish while its filter stays in force.
void TestCommandsPane::emptyTextsAndTheFilterStrip()
{
    pane();
    auto *empty = child<SettingsLabel>(QStringLiteral("commands-empty"));
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->text(), QStringLiteral("No commands yet. Add one to run it in a terminal with one click."));
    QVERIFY(!child<QWidget>(QStringLiteral("commands-filter"))->isVisible());
    const ServiceConfig web = addService(QStringLiteral("Web"), QStringLiteral("🌐"));
    const Command global = addCommand(QStringLiteral("global"), 0);
    // The service and command were added after the pane was built, so the list has to catch up
    // first.
    settle();
    // A list of one cannot move at all.
    QVERIFY(!row(global)->handle()->upButton()->isEnabled() && !row(global)->handle()->downButton()->isEnabled());
    QVERIFY(child<QWidget>(QStringLiteral("commands-filter"))->isVisible());
    // The chips are "All" plus one per service, labelled "<emoji> <name>".
    QCOMPARE(m_pane->chips().size(), 2);
    QCOMPARE(m_pane->chips().at(0)->label(), QStringLiteral("All"));
    QCOMPARE(m_pane->chips().at(1)->label(), QStringLiteral("🌐 Web"));
    QVERIFY(m_pane->chips().at(0)->isChecked());
    QVERIFY(!empty->isVisible());
    click(m_pane->chips().at(1));
    QCOMPARE(m_pane->filterServiceId(), std::optional<QUuid>(web.id));
    QVERIFY(m_pane->chips().at(1)->isChecked() && !m_pane->chips().at(0)->isChecked());
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->text(), QStringLiteral("No commands for this service."));
    // A chosen chip stays chosen when pressed again.
    click(m_pane->chips().at(1));
    QVERIFY(m_pane->chips().at(1)->isChecked());
    // The service goes: its filter stays in force, no chip is chosen.
    config().services().remove(web.id);
    // With no services left, the strip hides, yet filterServiceId still holds the removed id, and
    // so no command matches.
    settle();
    QVERIFY(!child<QWidget>(QStringLiteral("commands-filter"))->isVisible());
    QCOMPARE(m_pane->filterServiceId(), std::optional<QUuid>(web.id));
    QVERIFY(shownNames().isEmpty());
}

// A service filter drops global commands and hides every reorder handle, so moves happen only
// under "All". A command bound to two services appears under each of them.
void TestCommandsPane::filterHidesGlobalCommandsAndHandles()
{
    const ServiceConfig web = addService(QStringLiteral("Web"), QStringLiteral("🌐"));
    const ServiceConfig api = addService(QStringLiteral("API"), QStringLiteral("⚙️"));
    const Command global = addCommand(QStringLiteral("global"), 0);
    const Command both = addCommand(QStringLiteral("both"), 1, QStringLiteral("true"), {api.id, web.id});
    const Command onlyWeb = addCommand(QStringLiteral("web"), 2, QStringLiteral("true"), {web.id});
    pane();
    QCOMPARE(shownNames(), (QStringList{"global", "both", "web"}));
    QVERIFY(row(global)->handle()->isVisible());
    // Chip 1 is Web and chip 2 is API, following the order the services were added in, not the
    // order of the command's serviceIds.
    click(m_pane->chips().at(1));
    QCOMPARE(shownNames(), (QStringList{"both", "web"}));
    QVERIFY(!row(global)->isVisible());
    QVERIFY(!row(both)->handle()->isVisible());
    QVERIFY(!row(onlyWeb)->handle()->isVisible());
    click(m_pane->chips().at(2));
    QCOMPARE(shownNames(), (QStringList{"both"}));
    click(m_pane->chips().at(0));
    QCOMPARE(shownNames(), (QStringList{"global", "both", "web"}));
    QVERIFY(row(both)->handle()->isVisible());
}

// Each row sets the orders of commands a to d, moves one command by the sign of "by", and gives
// the shown names before and after. For "sorted by order", orders 30, 10, 20, 0 show d, b, c, a,
// and moving c down swaps it with a. For "equal orders", c has 0 and a, b, d share 5, so they keep
// store order: c, a, b, d. Moving d up gives c, a, d, b.
void TestCommandsPane::rowsFollowTheOrderAndMovesRenumber_data()
{
    QTest::addColumn<QList<qint64>>("orders"); // of a, b, c, d in store order
    QTest::addColumn<QString>("moved");
    QTest::addColumn<int>("by");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("down from the top") << QList<qint64>{0, 1, 2, 3} << "a" << 1 << QStringList{"a", "b", "c", "d"}
                                       << QStringList{"b", "a", "c", "d"};
    QTest::newRow("up to the top") << QList<qint64>{0, 1, 2, 3} << "b" << -1 << QStringList{"a", "b", "c", "d"}
                                   << QStringList{"b", "a", "c", "d"};
    QTest::newRow("sorted by order, not store") << QList<qint64>{30, 10, 20, 0} << "c" << 1
                                                << QStringList{"d", "b", "c", "a"} << QStringList{"d", "b", "a", "c"};
    QTest::newRow("equal orders keep store order, then renumber")
        << QList<qint64>{5, 5, 0, 5} << "d" << -1 << QStringList{"c", "a", "b", "d"} << QStringList{"c", "a", "d", "b"};
}

void TestCommandsPane::rowsFollowTheOrderAndMovesRenumber()
{
    QFETCH(QList<qint64>, orders);
    QFETCH(QString, moved);
    QFETCH(int, by);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);
    QHash<QString, Command> byName;
    const QStringList names{"a", "b", "c", "d"};
    for (qsizetype i = 0; i < names.size(); ++i)
        byName.insert(names.at(i), addCommand(names.at(i), orders.at(i)));
    pane();
    QCOMPARE(shownNames(), before);
    // The ends cannot move further.
    CommandRow *first = m_pane->shownRows().first();
    CommandRow *last = m_pane->shownRows().last();
    QVERIFY(!first->handle()->upButton()->isEnabled() && first->handle()->downButton()->isEnabled());
    QVERIFY(last->handle()->upButton()->isEnabled() && !last->handle()->downButton()->isEnabled());

    CommandRow *target = row(byName.value(moved));
    // Only the sign of "by" is read: negative presses up, anything else presses down.
    click(by < 0 ? target->handle()->upButton() : target->handle()->downButton());
    settle();
    // A single move writes the configuration exactly once.
    QCOMPARE(m_f->saves, 1);
    QCOMPARE(shownNames(), after);
    // Every order is its position now, the store is in that order and so is the file.
    for (qsizetype i = 0; i < config().commands().size(); ++i) {
        QCOMPARE(config().commands().at(i).order, i);
        QCOMPARE(config().commands().at(i).name, after.at(i));
    }
    QCOMPARE(savedNamesByOrder(), after);
    QCOMPARE(savedCommands().size(), 4);
}

// Deleting is saved immediately while an editor for another command stays open with its draft. The
// rows still move as if the editor were a row in its place.
void TestCommandsPane::deleteSavesAtOnceAndLeavesTheEditor()
{
    const Command a = addCommand(QStringLiteral("a"), 0);
    const Command b = addCommand(QStringLiteral("b"), 1);
    const Command only = addCommand(QStringLiteral("only"), 2);
    pane();
    click(row(a)->editButton());
    QVERIFY(m_pane->editor()->isVisible());
    click(row(b)->deleteButton());
    // Checked before settle(): the save happens during the click itself, not on a later event
    // turn.
    QCOMPARE(m_f->saves, 1);
    QCOMPARE(savedNamesByOrder(), (QStringList{"a", "only"}));
    settle();
    QCOMPARE(shownNames(), (QStringList{"only"})); // "a" shows its editor
    QCOMPARE(m_pane->editingCommandId(), std::optional<QUuid>(a.id));
    QVERIFY(m_pane->editor()->isVisible());
    // The open editor counts as an entry: "only" is second of two.
    QVERIFY(row(only)->handle()->upButton()->isEnabled() && !row(only)->handle()->downButton()->isEnabled());
}

// Filtering, cancelled edits, a cancelled new command, a direct run and a cancelled prompt must
// leave the store equal to its seeded records. They must also leave commands.json byte for byte as
// written beforehand.
void TestCommandsPane::filteringEditingAndRunningStoreNothing()
{
    const ServiceConfig web = addService(QStringLiteral("Web"), QStringLiteral("🌐"));
    const Command a = addCommand(QStringLiteral("a"), 0, QStringLiteral("echo a"), {web.id});
    const Command b = addCommand(QStringLiteral("b"), 1, QStringLiteral("echo $B"));
    // Writing everything first gives the file a baseline, so any later write by the pane would
    // change its bytes.
    QVERIFY(m_f->delegate.saveAllConfig());
    // A missing file gives empty bytes, which the later open-and-compare would also catch.
    const QByteArray before = [this] {
        QFile f(m_f->configFile("commands.json"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    pane();
    click(m_pane->chips().at(1));
    click(m_pane->chips().at(0));
    click(row(a)->editButton());
    QTest::keyClicks(m_pane->editor()->nameField(), QStringLiteral("x"));
    click(m_pane->editor()->cancelButton());
    settle();
    click(m_pane->findChild<QAbstractButton *>(QStringLiteral("commands-add")));
    QTest::keyClicks(m_pane->editor()->nameField(), QStringLiteral("n"));
    click(m_pane->editor()->cancelButton());
    settle();
    // "echo a" has no variables and runs through the hook at once. "echo $B" opens a prompt, which
    // is then cancelled.
    click(row(a)->runButton());
    click(row(b)->runButton());
    QVERIFY(m_pane->prompt());
    click(m_pane->prompt()->cancelButton());
    QCOMPARE(m_f->saves, 0);
    // Equal records mean neither the typed "x" nor the typed "n" reached the store.
    QCOMPARE(config().commands().all(), (QList<Command>{a, b}));
    QFile f(m_f->configFile("commands.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
}

// Badges follow the command's serviceIds order and skip an id with no service. A service with an
// empty emoji still gets the separating space. Tags are shown as stored, empty ones included. The
// command text is shown on one line: "make \\\n  all" becomes a backslash, a space for the
// newline, and the two original spaces.
void TestCommandsPane::rowShowsBadgesTagsAndDescription()
{
    const ServiceConfig web = addService(QStringLiteral("Web"), QStringLiteral("🌐"));
    const ServiceConfig api = addService(QStringLiteral("API"), QString());
    Command c = RecordBuilders::command(QStringLiteral("many"), QStringLiteral("make \\\n  all"));
    c.serviceIds = {api.id, QUuid::createUuid(), web.id};
    c.tags = {QStringLiteral("db"), QString(), QStringLiteral("reset")};
    c.description = QString();
    config().commands().append(c);
    pane();
    // Badges in the command's order; an unknown id shows none.
    QCOMPARE(child<CapsuleFlow>(QStringLiteral("command-badges-") + key(c))->texts(), (QStringList{" API", "🌐 Web"}));
    QCOMPARE(child<CapsuleFlow>(QStringLiteral("command-tags-") + key(c))->texts(), c.tags);
    QVERIFY(!child<QWidget>(QStringLiteral("command-description-") + key(c))->isVisible());
    QCOMPARE(child<SettingsLabel>(QStringLiteral("command-text-") + key(c))->text(), QStringLiteral("make \\   all"));
    QCOMPARE(row(c)->runButton()->accessibleName(), QStringLiteral("Run many"));
    QCOMPARE(row(c)->editButton()->accessibleName(), QStringLiteral("Edit many"));
    QCOMPARE(row(c)->deleteButton()->accessibleName(), QStringLiteral("Delete many"));

    // Replacing the record updates the same row: the description appears, and the emptied tag and
    // badge flows hide.
    c.description = QStringLiteral("Rebuilds everything");
    c.tags.clear();
    c.serviceIds.clear();
    config().commands().replace(c);
    settle();
    QVERIFY(child<QWidget>(QStringLiteral("command-description-") + key(c))->isVisible());
    QVERIFY(!child<QWidget>(QStringLiteral("command-tags-") + key(c))->isVisible());
    QVERIFY(!child<QWidget>(QStringLiteral("command-badges-") + key(c))->isVisible());
}

// The new-command draft ignores the chosen filter and starts with no services. Save only looks
// enabled once both name and command text are non-empty, and a blank counts as non-empty. Tags are
// split on commas, trimmed, and emptied entries are dropped. A cleared description is stored as no
// description. The new record goes to the end of the store with order 0.
void TestCommandsPane::newCommandIsAppendedWithOrderZero()
{
    addCommand(QStringLiteral("first"), 0);
    addCommand(QStringLiteral("second"), 1);
    const ServiceConfig web = addService(QStringLiteral("Web"), QStringLiteral("🌐"));
    pane();
    // The chosen filter is not carried into the draft.
    click(m_pane->chips().at(1));
    click(m_pane->findChild<QAbstractButton *>(QStringLiteral("commands-add")));
    QVERIFY(child<QWidget>(QStringLiteral("commands-new-section"))->isVisible());
    CommandEditorForm *editor = m_pane->editor();
    QCOMPARE(m_pane->focusWidget(), editor->nameField());
    QVERIFY(editor->draft().serviceIds.isEmpty());
    // The check is on how the button looks, through InertControl::looksEnabled, not on
    // QWidget::isEnabled.
    QVERIFY(!InertControl::looksEnabled(editor->saveButton()));
    QTest::keyClick(editor->nameField(), Qt::Key_Space);
    QVERIFY(!InertControl::looksEnabled(editor->saveButton()));
    editor->commandField()->setText(QStringLiteral(" "));
    QVERIFY(InertControl::looksEnabled(editor->saveButton())); // blanks count as filled
    editor->nameField()->setText(QStringLiteral("third"));
    editor->commandField()->setText(QStringLiteral("make $TARGET"));
    editor->tagsField()->setText(QStringLiteral(" build , ci,"));
    editor->descriptionField()->setText(QStringLiteral("d"));
    editor->descriptionField()->clear();
    click(editor->saveButton());
    settle();
    QCOMPARE(m_f->saves, 1);
    // Saving closes the editor and leaves creation mode.
    QVERIFY(!m_pane->editor() && !m_pane->isCreatingNew());
    QVERIFY(!child<QWidget>(QStringLiteral("commands-new-section"))->isVisible());
    QCOMPARE(config().commands().size(), 3);
    const Command saved = config().commands().at(2);
    QCOMPARE(saved.name, QStringLiteral("third"));
    QCOMPARE(saved.order, 0);
    QCOMPARE(saved.tags, (QStringList{"build", "ci"}));
    QCOMPARE(saved.description, std::nullopt);
    const QJsonObject written = savedCommands().at(2).toObject();
    QCOMPARE(written[QStringLiteral("name")].toString(), QStringLiteral("third"));
    QVERIFY(!written.contains(QStringLiteral("description")) || written[QStringLiteral("description")].isNull());
    // Order 0 lists it after the first 0 and before the rest.
    click(m_pane->chips().at(0));
    QCOMPARE(shownNames(), (QStringList{"first", "third", "second"}));
    // The service exists only so that chip 1 can be chosen before the draft is made.
    Q_UNUSED(web);
}

// Editing keeps the record's id, its store position and its order, turns its source into custom,
// and drops a description that was cleared. Focus goes back to the row's edit button after saving.
void TestCommandsPane::editReplacesInPlaceAsCustom()
{
    Command a = addCommand(QStringLiteral("a"), 0, QStringLiteral("echo a"));
    const Command b = addCommand(QStringLiteral("b"), 1);
    a.source = CommandSource::zshrc;
    a.description = QStringLiteral("old");
    a.tags = {QStringLiteral("x")};
    config().commands().replace(a);
    pane();
    settle();
    click(row(a)->editButton());
    // The row gives way to the editor, in its place; the other rows keep their controls.
    QVERIFY(!row(a)->isVisible());
    QVERIFY(m_pane->editor()->isVisible());
    // The editor sits where row a was, above row b.
    QVERIFY(m_pane->editor()->geometry().top() < row(b)->geometry().top());
    QVERIFY(row(b)->editButton()->isVisible() && row(b)->runButton()->isVisible());
    QCOMPARE(m_pane->editor()->tagsField()->text(), QStringLiteral("x"));
    QCOMPARE(m_pane->editor()->descriptionField()->text(), QStringLiteral("old"));
    m_pane->editor()->descriptionField()->clear();
    m_pane->editor()->nameField()->setText(QStringLiteral("renamed"));
    click(m_pane->editor()->saveButton());
    settle();
    QCOMPARE(config().commands().size(), 2);
    const Command saved = config().commands().at(0);
    QCOMPARE(saved.id, a.id);
    QCOMPARE(saved.name, QStringLiteral("renamed"));
    QCOMPARE(saved.source, CommandSource::custom);
    QCOMPARE(saved.description, std::nullopt);
    QCOMPARE(saved.order, 0);
    QCOMPARE(savedNamesByOrder(), (QStringList{"renamed", "b"}));
    QCOMPARE(savedCommands().at(0)[QStringLiteral("source")].toString(), QStringLiteral("custom"));
    QVERIFY(row(a)->isVisible());
    QCOMPARE(m_pane->focusWidget(), row(a)->editButton());
}

// The open editor survives its command being removed from the store. Saving then appends the typed
// work as a record with the old id and old order 3, after b in the store.
void TestCommandsPane::saveOfACommandDeletedMeanwhileKeepsTheWork()
{
    const Command a = addCommand(QStringLiteral("a"), 3);
    addCommand(QStringLiteral("b"), 1);
    pane();
    click(row(a)->editButton());
    m_pane->editor()->nameField()->setText(QStringLiteral("typed"));
    // Another part of the program (the HTTP API) removes it meanwhile.
    config().commands().remove(a.id);
    settle();
    // The editor stays in view with what was typed, and its Save is reachable.
    QVERIFY(m_pane->editor());
    QVERIFY(m_pane->editor()->isVisible());
    QCOMPARE(m_pane->editor()->nameField()->text(), QStringLiteral("typed"));
    QCOMPARE(shownNames(), QStringList{QStringLiteral("b")});
    click(m_pane->editor()->saveButton());
    settle();
    QCOMPARE(config().commands().size(), 2);
    QCOMPARE(config().commands().at(1).id, a.id);
    QCOMPARE(config().commands().at(1).name, QStringLiteral("typed"));
    QCOMPARE(config().commands().at(1).order, 3);
    // The file sorts by order: b at 1 comes before the re-added command at 3.
    QCOMPARE(savedNamesByOrder(), (QStringList{"b", "typed"}));
}

// Only one editor is open at a time. Starting a new command throws away an unsaved edit without
// touching the store, and editing a stored command closes the new-command section. Neither step
// saves.
void TestCommandsPane::addWhileEditingDropsTheDraft()
{
    const Command a = addCommand(QStringLiteral("a"), 0);
    pane();
    click(row(a)->editButton());
    m_pane->editor()->nameField()->setText(QStringLiteral("unsaved"));
    click(m_pane->findChild<QAbstractButton *>(QStringLiteral("commands-add")));
    settle();
    QVERIFY(m_pane->isCreatingNew());
    QCOMPARE(m_pane->editingCommandId(), std::nullopt);
    QCOMPARE(m_pane->editDraft()->name, QString());
    QVERIFY(row(a)->isVisible());
    QCOMPARE(config().commands().at(0).name, QStringLiteral("a"));
    // Editing a stored command closes the new-command section in turn.
    click(row(a)->editButton());
    settle();
    QVERIFY(!m_pane->isCreatingNew());
    QVERIFY(!child<QWidget>(QStringLiteral("commands-new-section"))->isVisible());
    // The draft reloads from the stored record, so the earlier "unsaved" text does not come back.
    QCOMPARE(m_pane->editDraft()->name, QStringLiteral("a"));
    QCOMPARE(m_f->saves, 0);
}

// The hint lists each upper-case $NAME once, in order of first appearance: "$B $A $B" gives B, A.
// It ignores lower-case names, ${...} forms and positional $1, and hides when no name remains.
void TestCommandsPane::variablesHintFollowsTheCommand()
{
    pane();
    m_pane->startNewCommand();
    CommandEditorForm *editor = m_pane->editor();
    QVERIFY(!editor->variablesHint()->isVisible());
    editor->commandField()->setText(QStringLiteral("echo $B $A $B $home"));
    QVERIFY(editor->variablesHint()->isVisible());
    QCOMPARE(editor->variablesHint()->text(), QStringLiteral("Asked for at each run: B, A"));
    editor->commandField()->setText(QStringLiteral("echo ${FOO} $1"));
    QVERIFY(!editor->variablesHint()->isVisible());
}

// aboutToShow is emitted by hand so the menu builds its actions without opening.
void TestCommandsPane::servicesMenuTogglesInChosenOrder()
{
    pane();
    m_pane->startNewCommand();
    CommandEditorForm *editor = m_pane->editor();
    // No services: only the text, and the global-command label.
    Q_EMIT editor->servicesMenu()->aboutToShow();
    // With no services, the menu holds only an explanatory action, and the button describes the
    // command as global.
    QCOMPARE(editor->servicesMenu()->actions().size(), 1);
    QCOMPARE(editor->servicesMenu()->actions().at(0)->text(), QStringLiteral("No services are configured yet."));
    QCOMPARE(editor->servicesButton()->accessibleDescription(), QStringLiteral("All services (global command)"));

    const ServiceConfig a = addService(QStringLiteral("A&B"), QStringLiteral("🅰️"));
    const ServiceConfig b = addService(QStringLiteral("Bee"), QStringLiteral("🐝"));
    Q_EMIT editor->servicesMenu()->aboutToShow();
    QCOMPARE(editor->servicesMenu()->actions().size(), 2);
    // QAction text treats a single & as a mnemonic marker, so "A&B" appears doubled in the action
    // but unchanged in the chip.
    QCOMPARE(editor->servicesMenu()->actions().at(0)->text(), QStringLiteral("🅰️ A&&B"));
    // Toggling B before A shows that serviceIds keep the order of choosing, not the order of the
    // services.
    editor->servicesMenu()->actions().at(1)->trigger(); // B first
    Q_EMIT editor->servicesMenu()->aboutToShow();
    QVERIFY(editor->servicesMenu()->actions().at(1)->isChecked());
    editor->servicesMenu()->actions().at(0)->trigger();
    QCOMPARE(editor->draft().serviceIds, (QList<QUuid>{b.id, a.id}));
    QCOMPARE(editor->servicesButton()->chips(), (QStringList{"🐝 Bee", "🅰️ A&B"}));
    editor->toggleService(b.id);
    QCOMPARE(editor->draft().serviceIds, (QList<QUuid>{a.id}));
    // The chosen service goes from the store: its id stays, without a chip
    // and without the global text.
    config().services().remove(a.id);
    settle();
    QCOMPARE(editor->draft().serviceIds, (QList<QUuid>{a.id}));
    QVERIFY(editor->servicesButton()->chips().isEmpty());
    QCOMPARE(editor->servicesButton()->accessibleDescription(), QString());
}

// Tab reaches the add button, one stop for the filter chips, and then for each row its enabled
// handle button, edit, delete and run. Buttons disabled at the list's ends are skipped.
void TestCommandsPane::tabFollowsTheReadingOrder()
{
    addService(QStringLiteral("Web"), QStringLiteral("🌐"));
    const Command a = addCommand(QStringLiteral("a"), 0);
    const Command b = addCommand(QStringLiteral("b"), 1);
    pane();
    // The stops Tab reaches from the add button, as a keyboard user meets them.
    const auto stops = [this](qsizetype count) {
        QList<QWidget *> found;
        QWidget *w = m_pane->findChild<QWidget *>(QStringLiteral("commands-add"));
        found.append(w);
        for (int guard = 0; found.size() < count && guard < 500; ++guard) {
            w = w->nextInFocusChain();
            if (m_pane->isAncestorOf(w) && w->isVisibleTo(m_pane.get()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
                found.append(w);
        }
        return found;
    };
    // The filter chips are one choice: one stop, on the chosen chip.
    QList<QWidget *> expected{m_pane->findChild<QWidget *>(QStringLiteral("commands-add")), m_pane->chips().at(0),
                              row(a)->handle()->downButton(), row(a)->editButton(),
                              row(a)->deleteButton(), row(a)->runButton(), row(b)->handle()->upButton(),
                              row(b)->editButton(), row(b)->deleteButton(), row(b)->runButton()};
    QCOMPARE(stops(expected.size()), expected);
    // An open editor takes its row's place in the order.
    click(row(a)->editButton());
    CommandEditorForm *editor = m_pane->editor();
    expected = {m_pane->findChild<QWidget *>(QStringLiteral("commands-add")), m_pane->chips().at(0)};
    expected += editor->tabStops();
    expected += QList<QWidget *>{row(b)->handle()->upButton(), row(b)->editButton()};
    QCOMPARE(stops(expected.size()), expected);
}

// Only upper-case $NAME references prompt, even one that names a common environment variable such
// as HOME. Lower-case names, ${PORT} and $1 run as stored.
void TestCommandsPane::runWithoutVariablesRunsAsStored_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("prompts");
    QTest::newRow("plain") << "ls -la" << false;
    QTest::newRow("lower-case reference") << "echo $home" << false;
    QTest::newRow("braces and positional") << "echo ${PORT} $1" << false;
    QTest::newRow("variable") << "curl localhost:$PORT" << true;
    QTest::newRow("environment name") << "cd $HOME" << true;
}

// With no variables, the stored command goes to runCommand unchanged. Otherwise nothing runs yet,
// and a modal prompt opens, tied to the command's id. Neither path saves.
void TestCommandsPane::runWithoutVariablesRunsAsStored()
{
    QFETCH(QString, text);
    QFETCH(bool, prompts);
    const Command c = addCommand(QStringLiteral("c"), 0, text);
    pane();
    click(row(c)->runButton());
    if (prompts) {
        QVERIFY(m_runs.isEmpty());
        QVERIFY(m_pane->prompt());
        QCOMPARE(m_pane->runPromptCommandId(), std::optional<QUuid>(c.id));
        // Either application-level modality or window modality is accepted.
        QVERIFY(m_pane->prompt()->isModal() || m_pane->prompt()->windowModality() == Qt::WindowModal);
    } else {
        QVERIFY(!m_pane->prompt());
        QCOMPARE(m_runs, (QList<Command>{c}));
    }
    QCOMPARE(m_f->saves, 0);
}

// $A and $AB are separate variables, and A is asked for once though used twice, while lower-case
// $path is left alone. Run is enabled only while every field is non-empty. Values are inserted in
// one pass: A's value "$AB" stays literal instead of being filled again, which gives "deploy $AB
// --to prod 'eu' --again $AB $path".
void TestCommandsPane::promptFillsEveryVariableOnce()
{
    const Command c = addCommand(QStringLiteral("deploy"), 0, QStringLiteral("deploy $A --to $AB --again $A $path"));
    pane();
    click(row(c)->runButton());
    VariablePromptSheet *prompt = m_pane->prompt();
    QVERIFY(prompt);
    QCOMPARE(prompt->width(), 380);
    QCOMPARE(prompt->windowTitle(), QStringLiteral("Run deploy"));
    QCOMPARE(prompt->variables(), (QStringList{"A", "AB"}));
    QVERIFY(!prompt->field(QStringLiteral("path")));
    QVERIFY(!prompt->runButton()->isEnabled());
    QTest::keyClicks(prompt->field(QStringLiteral("A")), QStringLiteral("$AB"));
    QVERIFY(!prompt->runButton()->isEnabled());
    QTest::keyClick(prompt->field(QStringLiteral("AB")), Qt::Key_Space);
    QVERIFY(prompt->runButton()->isEnabled());
    QTest::keyClick(prompt->field(QStringLiteral("AB")), Qt::Key_Backspace);
    QVERIFY(!prompt->runButton()->isEnabled()); // emptied again
    // Return runs nothing while a value is missing.
    QTest::keyClick(prompt->field(QStringLiteral("AB")), Qt::Key_Return);
    QVERIFY(m_runs.isEmpty());
    prompt->field(QStringLiteral("AB"))->setText(QStringLiteral("prod 'eu'"));
    click(prompt->runButton());
    QCOMPARE(m_runs.size(), 1);
    const Command run = m_runs.at(0);
    QCOMPARE(run.command, QStringLiteral("deploy $AB --to prod 'eu' --again $AB $path"));
    QCOMPARE(run.name, QStringLiteral("deploy"));
    // The run receives a new record with a fresh id, the same name and only the filled text, while
    // the store keeps the original.
    QVERIFY(run.id != c.id);
    QVERIFY(run.tags.isEmpty() && run.serviceIds.isEmpty() && !run.description);
    // Polled, because the prompt goes away after the click returns rather than during it.
    QTRY_VERIFY(!m_pane->prompt());
    QCOMPARE(m_pane->runPromptCommandId(), std::nullopt);
    QCOMPARE(config().commands().all(), (QList<Command>{c}));
    QCOMPARE(m_f->saves, 0);
    // The next prompt starts empty; Return in any field runs once all are filled.
    click(row(c)->runButton());
    prompt = m_pane->prompt();
    QCOMPARE(prompt->field(QStringLiteral("A"))->text(), QString());
    QTest::keyClicks(prompt->field(QStringLiteral("AB")), QStringLiteral("x"));
    QTest::keyClick(prompt->field(QStringLiteral("AB")), Qt::Key_Return);
    QCOMPARE(m_runs.size(), 1);
    QTest::keyClicks(prompt->field(QStringLiteral("A")), QStringLiteral("y"));
    QTest::keyClick(prompt->field(QStringLiteral("A")), Qt::Key_Enter);
    QCOMPARE(m_runs.size(), 2);
    QTRY_VERIFY(!m_pane->prompt());
    QCOMPARE(m_runs.last().command, QStringLiteral("deploy y --to x --again y $path"));
}

// Cancelling closes the prompt, runs nothing and clears the tracked command id. While a prompt is
// open, a store change that keeps the name and text leaves it open, a text change closes it, and
// removing the command closes it.
void TestCommandsPane::promptCancelRunsNothing()
{
    const Command c = addCommand(QStringLiteral("c"), 0, QStringLiteral("echo $X"));
    pane();
    click(row(c)->runButton());
    m_pane->prompt()->field(QStringLiteral("X"))->setText(QStringLiteral("1"));
    click(m_pane->prompt()->cancelButton());
    QTRY_VERIFY(!m_pane->prompt());
    QVERIFY(m_runs.isEmpty());
    QCOMPARE(m_pane->runPromptCommandId(), std::nullopt);
    // Another part of the program changes the command's text, then removes
    // it, while its prompt is open: the prompt goes each time.
    click(row(c)->runButton());
    QVERIFY(m_pane->prompt());
    Command changed = c;
    changed.tags = {QStringLiteral("t")};
    config().commands().replace(changed);
    settle();
    QVERIFY(m_pane->prompt()); // the text and name are the same
    changed.command = QStringLiteral("echo $Y");
    config().commands().replace(changed);
    QTRY_VERIFY(!m_pane->prompt());
    click(row(c)->runButton());
    // The reopened prompt asks for the new text's variable.
    QCOMPARE(m_pane->prompt()->variables(), QStringList{QStringLiteral("Y")});
    config().commands().remove(c.id);
    QTRY_VERIFY(!m_pane->prompt());
    QVERIFY(m_runs.isEmpty());
}

// Returns early unless TestMain::runsWith accepts the TERMINAL setting, so the slot passes without
// checks on such runs.
void TestCommandsPane::promptedRunReachesATerminal()
{
    if (!TestMain::runsWith({{"TERMINAL", QStringLiteral("{home}/bin/term")}}))
        return;
    // The "terminal" runs the script at once, without a window; the script
    // writes what it ran into a file.
    const QString wrapper = m_f->env.path("bin") + QStringLiteral("/term");
    {
        QFile file(wrapper);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The script drops a leading "-e" argument, then replaces itself with its first argument,
        // with all three standard streams on /dev/null.
        file.write("#!/bin/sh\n[ \"$1\" = -e ] && shift\nexec \"$1\" </dev/null >/dev/null 2>&1\n");
    }
    // Owner-execute permission is needed for the script to be executed as the terminal.
    QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString out = m_f->env.root() + QStringLiteral("/out");
    // Output goes to a ".part" file that is then renamed, so the result file appears only once
    // complete and the polling never reads it half written. The %1 placeholders are replaced with
    // the output path before the command is stored.
    const Command c = addCommand(QStringLiteral("greet"), 0,
                                 QStringLiteral("printf '%s|' $WHO \"$HOME_X\" > '%1.part' && mv '%1.part' '%1'").arg(out));
    // The real runner is used, so runs start a process rather than landing in m_runs.
    const CommandRegistryService runner(CommandRegistryService::desktopDependencies({}));
    SettingsContext context = m_f->context();
    context.runCommand = [&runner](const Command &command) { runner.runInTerminal(command); };
    // Built directly instead of through pane(), so its runCommand goes to the runner.
    m_pane = std::make_unique<CommandsSettingsTab>(context);
    m_pane->show();
    click(row(c)->runButton());
    VariablePromptSheet *prompt = m_pane->prompt();
    QVERIFY(prompt);
    prompt->field(QStringLiteral("WHO"))->setText(QStringLiteral("$HOME_X"));
    // Filling gives printf '%s|' $HOME_X "x y". The quotes keep "x y" one argument, and the
    // unquoted unset $HOME_X adds none.
    prompt->field(QStringLiteral("HOME_X"))->setText(QStringLiteral("x y"));
    click(prompt->runButton());
    // A real process writes the file, so the wait is up to 30 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 30000);
    QFile result(out);
    QVERIFY(result.open(QIODevice::ReadOnly));
    // "$HOME_X" went in as typed and was left to the shell, where it is
    // unset: replaced again, it would have given "x|y|x y|".
    QCOMPARE(result.readAll(), QByteArray("x y|"));
}

ZORLA_TEST(TestCommandsPane)
#include "tst_CommandsPane.moc"
