/*
 * Tests that the settings panes act the same through the accessibility layer as through the mouse
 * and keyboard. Scene builds a fresh fixture with fixed records and shows one pane. It also
 * snapshots the configuration files, so an outcome is the set of lines changed on disk plus the
 * visible controls. Most tests run once per pane, with three rows for the remote pane's sub-tabs.
 * The rest drive a SettingsView or a bare widget to check wheel handling, scrolling into view, the
 * cursor position in long fields and presses made by a screen reader.
 */
#include "SettingsFixture.h"
#include "common/RecordBuilders.h"
#include "common/TestMain.h"
#include "remote/PeerStore.h"
#include "remote/RemoteSessionManager.h"
#include "settings/SettingsPane.h"
#include "settings/SettingsPanes.h"
#include "settings/SettingsView.h"
#include "settings/remote/RemoteSettingsTab.h"
#include "state/DazivState.h"
#include "widgets/AccessibleMenus.h"
#include "widgets/InertControl.h"
#include "widgets/InputConventions.h"
#include "widgets/SegmentedPicker.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>
#include <optional>

// Lets SettingsTab be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(SettingsTab)

namespace {

using RemoteTab = RemoteSettingsTab::RemoteTab;

// The same records in every fixture, ids and all, so two fixtures show the
// same pane control for control.
void seed(SettingsFixture &f)
{
    // Records go straight into the shell's config model before any pane is built, so the pane
    // shows them when it first loads.
    ConfigModel &config = f.delegate.dazivState()->config();
    for (const char *name : {"web", "api"}) {
        ServiceConfig s = RecordBuilders::service(QString::fromLatin1(name), config.services().size());
        // A version 5 uuid over a fixed namespace and name gives the same id in every fixture, so
        // the written files and the controls match from one run to the next.
        s.id = QUuid::createUuidV5(QUuid(), QString::fromLatin1(name));
        // Only the first letter is tested: "web" gets 21001 and "api" gets 21002.
        s.port = name[0] == 'w' ? 21001 : 21002;
        config.services().append(s);
    }
    Command c = RecordBuilders::command(QStringLiteral("Migrate"));
    c.id = QUuid::createUuidV5(QUuid(), QStringLiteral("migrate"));
    // Bound to whichever service comes first in the list after both appends.
    c.serviceIds = {config.services().all().first().id};
    config.commands().append(c);
    ProcessFilterRule filter =
        RecordBuilders::filterRule(QStringLiteral("Workers"), ProcessFilterRule::FilterType::regex, QStringLiteral("worker"), 0);
    filter.id = QUuid::createUuidV5(QUuid(), QStringLiteral("workers"));
    config.processFilterRules().append(filter);
    // The peer's uuid is fixed too, so the remote pane lists the same pinned peer in each Scene.
    f.delegate.remoteSessionManager()->peerStore().pin(
        RemotePeer{QUuid(QStringLiteral("00000000-0000-4000-8000-0000000000A1")), QStringLiteral("Lab"),
                   QStringLiteral("10.0.0.7"), quint16(5901), std::nullopt, std::nullopt});
}

// Every file of the program's configuration, line by line.
QHash<QString, QStringList> files(const SettingsFixture &f)
{
    // Keys are paths relative to the configuration root. For root /h/config and file
    // /h/config/a.json the key is "/a.json". A file that fails to open is left out altogether.
    QHash<QString, QStringList> lines;
    const QString root = f.env.configDirectory();
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            lines.insert(path.mid(root.size()), QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')));
    }
    return lines;
}

// What changed on disk between two looks: the lines each file lost and gained.
QStringList changes(const QHash<QString, QStringList> &before, const QHash<QString, QStringList> &after)
{
    // Compares lines by membership, not by position, so reordered lines count as no change and a
    // line added twice counts once. For example, before {a: [x, y]} and after {a: [y, z]} give "a
    // - x" and "a + z".
    QStringList changed;
    // The union of both sides' names, so a created or deleted file shows up with all of its lines.
    QStringList names = before.keys() + after.keys();
    names.sort();
    names.removeDuplicates();
    for (const QString &name : std::as_const(names)) {
        const QStringList was = before.value(name);
        const QStringList is = after.value(name);
        for (const QString &line : was) {
            if (!is.contains(line))
                changed << name + QStringLiteral(" - ") + line.trimmed();
        }
        for (const QString &line : is) {
            if (!was.contains(line))
                changed << name + QStringLiteral(" + ") + line.trimmed();
        }
    }
    return changed;
}

// What the pane shows: every visible control by kind, with its state.
QStringList shown(QWidget *pane)
{
    // The order follows findChildren. Two identical panes give lists that compare equal element by
    // element, and the toggle test relies on this.
    QStringList out;
    for (QWidget *w : pane->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(pane))
            continue;
        QString line = QString::fromLatin1(w->metaObject()->className());
        // A button adds its accessible name and " [on]" when checked. Other widgets are known by
        // class name only.
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            line += QStringLiteral(" ") + button->accessibleName() + (button->isChecked() ? QStringLiteral(" [on]") : QString());
        out << line;
    }
    return out;
}

// Visible checkable buttons, found in findChildren order. The toggle test picks the k-th one in
// separate Scenes, so the order must be the same in each fresh pane.
QList<QAbstractButton *> checkables(QWidget *pane)
{
    QList<QAbstractButton *> found;
    for (QAbstractButton *button : pane->findChildren<QAbstractButton *>()) {
        // An inert one does nothing either way, and says so.
        if (button->isCheckable() && button->isVisibleTo(pane) && InertControl::looksEnabled(button))
            found << button;
    }
    return found;
}

// One pane over a fresh fixture, shown tall enough for every control.
struct Scene {
    // The order matters. Records are seeded before the pane exists, the sub-tab is chosen after
    // show, and the snapshot is taken only after settling. That way files written just by building
    // the pane never count as a change.
    explicit Scene(SettingsTab tab, std::optional<RemoteTab> remoteTab)
    {
        seed(fixture);
        pane.reset(SettingsPanes::make(tab, fixture.context(), nullptr));
        pane->resize(760, 2400);
        pane->show();
        if (remoteTab)
            static_cast<RemoteSettingsTab *>(pane.get())->setTab(*remoteTab);
        settle();
        before = files(fixture);
    }
    // The pane and its deferred deletions are cleared here, before the fixture's members are
    // destroyed.
    ~Scene()
    {
        pane.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Five rounds, since handling one posted event can post another.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    struct Outcome {
        QStringList stored;
        QStringList shown;
    };
    Outcome outcome()
    {
        settle();
        // Settles first, so writes and relayouts caused by the action are included.
        return {changes(before, files(fixture)), ::shown(pane.get())};
    }

    SettingsFixture fixture;
    std::unique_ptr<SettingsPane> pane;
    QHash<QString, QStringList> before;
};

// The remoteTab column holds an int: -1 for panes with no sub-tab, otherwise the RemoteTab value.
// Remote rows are named "remote <n>" and every other row takes its pane's entry id.
void addPaneRows()
{
    QTest::addColumn<SettingsTab>("tab");
    QTest::addColumn<int>("remoteTab"); // -1: none
    for (SettingsTab tab : SettingsPanes::tabs()) {
        if (tab == SettingsTab::remote) {
            for (RemoteTab sub : {RemoteTab::connect, RemoteTab::performance, RemoteTab::diagnostics})
                QTest::newRow(qPrintable(QStringLiteral("remote %1").arg(int(sub)))) << tab << int(sub);
        } else {
            QTest::newRow(SettingsPanes::entry(tab).id) << tab << -1;
        }
    }
}

std::optional<RemoteTab> remoteTabOf(int raw)
{
    // Turns the int column back into an optional. Any negative value means no sub-tab.
    return raw < 0 ? std::nullopt : std::optional<RemoteTab>(RemoteTab(raw));
}

// Closes what a control opened in a window of its own (a question, a sheet),
// so a walk never waits on one.
class ModalCloser
{
public:
    ModalCloser()
    {
        // Modal dialogs run a nested event loop, so this timer still fires while one is open and
        // closes it every 200 ms. It lives as long as the test function's local does.
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            if (QWidget *modal = QApplication::activeModalWidget())
                modal->close();
            if (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
        });
        m_timer.start(200);
    }

private:
    QTimer m_timer;
};

} // namespace

// Through a screen reader every control is what it is on screen: a toggle
// does what a click does, a segmented row is one named choice, a menu opens
// at once and is there to read, and the wheel leaves values alone.
class TestAccessibleControls : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs once for the whole class. Some tests call it again so they also hold when run on their
    // own.
    void initTestCase() { InputConventions::install(); }
    void toggleDoesWhatAClickDoes_data() { addPaneRows(); }
    void toggleDoesWhatAClickDoes();
    void segmentedRowsAreNamedRadioGroups_data() { addPaneRows(); }
    void segmentedRowsAreNamedRadioGroups();
    void menusOpenAtOnceAndAreListed_data() { addPaneRows(); }
    void menusOpenAtOnceAndAreListed();
    void wheelOverAnUnfocusedControlScrollsThePage_data();
    void wheelOverAnUnfocusedControlScrollsThePage();
    void aNewEditorOpensInView_data();
    void aNewEditorOpensInView();
    void longFieldsOpenAtTheirStart();
    void aValidationMessageComesIntoView();
    void aButtonPressedByAScreenReaderComesIntoView();
};

void TestAccessibleControls::toggleDoesWhatAClickDoes()
{
    QFETCH(SettingsTab, tab);
    QFETCH(int, remoteTab);
    ModalCloser closer;
    // A throwaway Scene only counts the controls. Every index then gets two fresh Scenes, so the
    // reader and the click both start from the same files and the same pane.
    qsizetype count = 0;
    {
        Scene scene(tab, remoteTabOf(remoteTab));
        count = checkables(scene.pane.get()).size();
    }
    for (qsizetype k = 0; k < count; ++k) {
        Scene::Outcome byReader, byClick;
        QString name;
        {
            Scene scene(tab, remoteTabOf(remoteTab));
            QAbstractButton *button = checkables(scene.pane.get()).value(k);
            QVERIFY(button);
            name = button->accessibleName();
            QAccessibleInterface *access = QAccessible::queryAccessibleInterface(button);
            // The reader must offer toggle. A missing action fails with the control's name.
            QVERIFY2(access->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()),
                     qPrintable(name));
            access->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
            byReader = scene.outcome();
        }
        {
            Scene scene(tab, remoteTabOf(remoteTab));
            QAbstractButton *button = checkables(scene.pane.get()).value(k);
            QVERIFY(button);
            // Near the leading edge: a check box takes clicks on its box and text only.
            QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(std::min(8, button->width() / 2), button->height() / 2));
            byClick = scene.outcome();
        }
        // Disk changes come first. On a mismatch, both lists go into the message, joined by '|'.
        QVERIFY2(byReader.stored == byClick.stored,
                 qPrintable(name + QStringLiteral(": stored by the reader: ") + byReader.stored.join(QLatin1Char('|'))
                            + QStringLiteral("; by a click: ") + byClick.stored.join(QLatin1Char('|'))));
        // Only builds the failure message, naming the lines each route showed that the other did
        // not.
        QStringList onlyReader, onlyClick;
        for (const QString &line : byReader.shown) {
            if (!byClick.shown.contains(line))
                onlyReader << line;
        }
        for (const QString &line : byClick.shown) {
            if (!byReader.shown.contains(line))
                onlyClick << line;
        }
        QVERIFY2(byReader.shown == byClick.shown,
                 qPrintable(name + QStringLiteral(": shown by the reader only: ") + onlyReader.join(QLatin1Char('|'))
                            + QStringLiteral("; by a click only: ") + onlyClick.join(QLatin1Char('|'))));
    }
}

void TestAccessibleControls::segmentedRowsAreNamedRadioGroups()
{
    QFETCH(SettingsTab, tab);
    QFETCH(int, remoteTab);
    Scene scene(tab, remoteTabOf(remoteTab));
    // Hidden pickers are skipped. Each visible one must be a named Grouping whose segments are
    // RadioButtons under it.
    for (SegmentedPicker *picker : scene.pane->findChildren<SegmentedPicker *>()) {
        if (!picker->isVisibleTo(scene.pane.get()))
            continue;
        QAccessibleInterface *group = QAccessible::queryAccessibleInterface(picker);
        QCOMPARE(group->role(), QAccessible::Grouping);
        QVERIFY2(!group->text(QAccessible::Name).isEmpty(), qPrintable(picker->objectName()));
        for (QPushButton *segment : picker->segments()) {
            QAccessibleInterface *access = QAccessible::queryAccessibleInterface(segment);
            QCOMPARE(access->role(), QAccessible::RadioButton);
            // Named by what it shows: the field's name is the group's.
            QCOMPARE(access->text(QAccessible::Name), segment->text());
            QCOMPARE(access->parent()->object(), picker);
        }
        // The chosen one stays chosen through its own toggle.
        for (QPushButton *segment : picker->segments()) {
            if (!segment->isChecked())
                continue;
            QAccessible::queryAccessibleInterface(segment)->actionInterface()->doAction(
                QAccessibleActionInterface::toggleAction());
            QVERIFY(segment->isChecked());
        }
    }
}

void TestAccessibleControls::menusOpenAtOnceAndAreListed()
{
    QFETCH(SettingsTab, tab);
    QFETCH(int, remoteTab);
    Scene scene(tab, remoteTabOf(remoteTab));
    for (QAbstractButton *button : scene.pane->findChildren<QAbstractButton *>()) {
        QMenu *menu = AccessibleMenus::menuOf(button);
        // Buttons without a menu from AccessibleMenus are skipped, along with hidden or disabled
        // ones.
        if (!menu || !button->isVisibleTo(scene.pane.get()) || !button->isEnabled())
            continue;
        QAccessibleInterface *access = QAccessible::queryAccessibleInterface(button);
        // hasPopup and the press action are what tell a screen reader that the button opens a
        // menu.
        QVERIFY(access->state().hasPopup);
        QVERIFY(access->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // A menu that held the call would be closed by the time it returned.
        QTimer::singleShot(3000, menu, &QMenu::close);
        access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Checked right after the action returns. A menu that only opened later, or that ran its
        // own loop, would fail here.
        QVERIFY2(menu->isVisible(), qPrintable(access->text(QAccessible::Name)));
        // A popup menu is its own top-level window, so it is looked for among the application's
        // accessible children, not under the button.
        QAccessibleInterface *app = QAccessible::queryAccessibleInterface(qApp);
        QAccessibleInterface *listed = nullptr;
        for (int i = 0; i < app->childCount(); ++i) {
            if (app->child(i) && app->child(i)->object() == menu)
                listed = app->child(i);
        }
        QVERIFY2(listed, qPrintable(access->text(QAccessible::Name)));
        QCOMPARE(app->indexOfChild(listed) >= 0, true);
        QCOMPARE(listed->role(), QAccessible::PopupMenu);
        int items = 0;
        // Counts only enabled menu items. Each must have a name and at least one action, and at
        // least one must exist.
        for (int i = 0; i < listed->childCount(); ++i) {
            QAccessibleInterface *item = listed->child(i);
            if (item->role() != QAccessible::MenuItem || item->state().disabled)
                continue;
            ++items;
            QVERIFY(!item->text(QAccessible::Name).isEmpty());
            QVERIFY(item->actionInterface() && !item->actionInterface()->actionNames().isEmpty());
        }
        QVERIFY(items > 0);
        // Waits for the close to finish so the next button starts with no menu open.
        menu->close();
        QTRY_VERIFY(!menu->isVisible());
    }
}

void TestAccessibleControls::wheelOverAnUnfocusedControlScrollsThePage_data()
{
    QTest::addColumn<bool>("focused");
    QTest::newRow("without focus: the page scrolls") << false;
    QTest::newRow("with focus: the value changes") << true;
}

void TestAccessibleControls::wheelOverAnUnfocusedControlScrollsThePage()
{
    QFETCH(bool, focused);
    SettingsFixture f;
    // A 420-high window is shorter than the performance page, so the detail area can scroll.
    SettingsView view(f.context(), SettingsTab::remote);
    view.resize(720, 420);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *pane = view.findChild<RemoteSettingsTab *>();
    pane->setTab(RemoteTab::performance);
    auto *scroll = view.findChild<QScrollArea *>(QStringLiteral("settings-detail"));
    QComboBox *encoding = nullptr;
    // The first visible combo box on the page is the one tested.
    for (QComboBox *combo : pane->findChildren<QComboBox *>()) {
        if (combo->isVisible() && !encoding)
            encoding = combo;
    }
    QVERIFY(encoding);
    scroll->ensureWidgetVisible(encoding);
    QCoreApplication::processEvents();
    if (focused) {
        encoding->setFocus();
        QTRY_VERIFY(encoding->hasFocus());
    } else {
        // Focus moves to the view so the combo does not hold it.
        view.setFocus();
    }
    const int index = encoding->currentIndex();
    const int scrolled = scroll->verticalScrollBar()->value();
    const QHash<QString, QStringList> before = files(f);
    // An angle delta of -120 is one wheel notch downward.
    const QPoint at = encoding->rect().center();
    // Down the page: the next item of the menu, the page's bottom part.
    QWheelEvent wheel(at, encoding->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(encoding, &wheel);
    QCoreApplication::processEvents();
    if (focused) {
        // With focus, the wheel changes the combo's value.
        QVERIFY(encoding->currentIndex() != index);
    } else {
        QCOMPARE(encoding->currentIndex(), index);
        // Without focus, the value and the files stay the same and the page scrolls down instead.
        QVERIFY(changes(before, files(f)).isEmpty());
        QVERIFY2(scroll->verticalScrollBar()->value() > scrolled,
                 qPrintable(QStringLiteral("%1 → %2 of %3").arg(scrolled).arg(scroll->verticalScrollBar()->value())
                                .arg(scroll->verticalScrollBar()->maximum())));
    }
}

void TestAccessibleControls::aNewEditorOpensInView_data()
{
    QTest::addColumn<SettingsTab>("tab");
    QTest::addColumn<QString>("add");   // the menu item
    QTest::addColumn<QString>("field"); // the editor's first field
    QTest::newRow("empty service") << SettingsTab::services << "services-add-empty" << "service-name";
    QTest::newRow("blank rule") << SettingsTab::streamRules << "rules-add-blank" << "rule-editor-name";
}

// Whether `widget` shows whole in the scroll area's viewport, once the
// layouts have placed what was just shown.
static bool shownIn(const QScrollArea *scroll, const QWidget *widget)
{
    // Four rounds of layout requests, because a nested layout that settles can post a request to
    // its parent.
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QRect at(widget->mapTo(scroll->viewport(), QPoint()), widget->size());
    // True only when the whole widget is inside the viewport; a partial overlap counts as not
    // shown.
    return scroll->viewport()->rect().contains(at);
}

// Opened below a long list, a new editor is scrolled to, its focused field
// in view.
void TestAccessibleControls::aNewEditorOpensInView()
{
    QFETCH(SettingsTab, tab);
    QFETCH(QString, add);
    QFETCH(QString, field);
    SettingsFixture f;
    ConfigModel &config = f.delegate.dazivState()->config();
    // Thirty services and thirty rules make each list far taller than the 520-high view, so a new
    // editor opens below the fold.
    for (int i = 0; i < 30; ++i)
        config.services().append(RecordBuilders::service(QStringLiteral("service %1").arg(i), i));
    for (int i = 0; i < 30; ++i) {
        StreamRule rule = RecordBuilders::rule(StreamTrigger::TriggerType::logContains, QStringLiteral("x"));
        rule.name = QStringLiteral("rule %1").arg(i);
        config.streamRules().append(rule);
    }
    SettingsView view(f.context(), tab);
    view.resize(760, 520);
    view.show();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto *scroll = view.findChild<QScrollArea *>(QStringLiteral("settings-detail"));
    QAction *item = view.findChild<QAction *>(add);
    QVERIFY(item);
    // The add item is found by its object name and triggered directly, as a menu choice would be.
    item->trigger();
    QWidget *focused = nullptr;
    // Waits until focus lands on the editor's first field, named by the row.
    QTRY_VERIFY((focused = QApplication::focusWidget()) && focused->objectName() == field);
    // Then waits until that field is fully inside the viewport.
    QTRY_VERIFY(shownIn(scroll, focused));
}

// A long command shows where it begins, not where it ends.
void TestAccessibleControls::longFieldsOpenAtTheirStart()
{
    InputConventions::install();
    QWidget form;
    auto *field = new QLineEdit(&form);
    field->setFixedWidth(120);
    const QString text = QStringLiteral("npm run dev -- --port 3000 --host 127.0.0.1 --open --strict-port");
    field->setText(text);
    // setText leaves the cursor at the end. After show, with InputConventions installed, it must
    // be back at 0, so the start of the text is what shows.
    QCOMPARE(field->cursorPosition(), text.size());
    form.show();
    QCOMPARE(field->cursorPosition(), 0);
}

// A wrong port typed in a long form: the message, far below, comes into
// view and the field being typed in stays there.
void TestAccessibleControls::aValidationMessageComesIntoView()
{
    SettingsFixture f;
    // A Projects folder is created under the temporary home before the pane opens.
    QDir().mkpath(f.env.root() + QStringLiteral("/Projects"));
    SettingsView view(f.context(), SettingsTab::services);
    view.resize(760, 420);
    view.show();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    auto *scroll = view.findChild<QScrollArea *>(QStringLiteral("settings-detail"));
    view.findChild<QAction *>(QStringLiteral("services-add-empty"))->trigger();
    QLineEdit *port = nullptr;
    QTRY_VERIFY((port = view.findChild<QLineEdit *>(QStringLiteral("service-port"))));
    auto *message = view.findChild<QWidget *>(QStringLiteral("service-validation"));
    QVERIFY(message);
    QTRY_VERIFY(QApplication::focusWidget() && QApplication::focusWidget()->objectName() == QLatin1String("service-name"));
    // A name and a command are filled in, so the port is the only field left to fail.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("web"));
    QTest::keyClicks(view.findChild<QLineEdit *>(QStringLiteral("service-direct-command")), QStringLiteral("npm run dev"));
    // The advanced options open: the message's place is far below the port.
    view.findChild<QAbstractButton *>(QStringLiteral("service-advanced-toggle"))->setChecked(true);
    port->setFocus();
    QTRY_VERIFY(shownIn(scroll, port));
    QVERIFY2(message->isHidden(), qPrintable(message->accessibleName()));
    // 70000 is above 65535, the highest TCP port, so the value is out of range.
    port->setText(QStringLiteral("70000"));
    // Return submits the form, which brings up the validation message.
    QTest::keyClick(port, Qt::Key_Return);
    QTRY_VERIFY(message->isVisible());
    QTRY_VERIFY(shownIn(scroll, message));
    // The page must scroll far enough to show the message yet still keep the port in view.
    QVERIFY(shownIn(scroll, port));
}

// A screen reader presses through the button's action without moving the
// focus; the button pressed comes into view all the same.
void TestAccessibleControls::aButtonPressedByAScreenReaderComesIntoView()
{
    InputConventions::install();
    QScrollArea scroll;
    auto *page = new QWidget;
    auto *column = new QVBoxLayout(page);
    auto *top = new QPushButton(QStringLiteral("Top"), page);
    column->addWidget(top);
    // The 2000-pixel gap puts Bottom well outside the 300-high viewport.
    column->addSpacing(2000);
    auto *bottom = new QPushButton(QStringLiteral("Bottom"), page);
    column->addWidget(bottom);
    scroll.setWidget(page);
    scroll.setWidgetResizable(true);
    scroll.resize(300, 300);
    scroll.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scroll));
    // Focus sits on Top, so any scroll toward Bottom comes from the press itself and not from a
    // focus change.
    top->setFocus();
    QSignalSpy clicks(bottom, &QPushButton::clicked);
    QVERIFY(!shownIn(&scroll, bottom));
    QAccessible::queryAccessibleInterface(bottom)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // One click signal, then the pressed button must end up inside the viewport.
    QTRY_COMPARE(clicks.size(), 1);
    QTRY_VERIFY(shownIn(&scroll, bottom));
}

ZORLA_TEST(TestAccessibleControls)
#include "tst_AccessibleControls.moc"
