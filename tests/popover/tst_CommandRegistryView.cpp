/*
 * Qt Test cases for the command registry page. Each builds a DazivState with services and
 * commands, puts a CommandRegistryView (or a whole ContentView) over it, and drives the search
 * field, service chips, row buttons and wheel events. It then checks the rows shown, the filter,
 * the callbacks reached, how long pages live and how well the chip text contrasts. init and
 * cleanup give every test function a fresh TestEnvironment. Tests that change the store after the
 * view exists wait with QTRY_ macros, since the view may catch up on a later event-loop turn.
 */
#include "LogFixtures.h"
#include "common/Contrast.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/LanguageManager.h"
#include "popover/ContentView.h"
#include "popover/PopoverViewState.h"
#include "popover/commands/CommandPopoverRow.h"
#include "popover/commands/CommandRegistryView.h"
#include "popover/logs/LogsView.h"
#include "popover/timeline/TimelineView.h"
#include "widgets/AppStyle.h"
#include "widgets/ChipScrollArea.h"
#include "widgets/PillButton.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>


class TestCommandRegistryView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }
    void searchAndServiceChips_data();
    void searchAndServiceChips();
    void playRunsTheStoredTextAndIsNamed();
    void noServicesNoChips();
    void rowsFollowTheStoreAndAreReused();
    void pagesStartAfreshAtEachVisit();
    void chipRowScrollsWithEitherWheel_data();
    void chipRowScrollsWithEitherWheel();
    void chipTextReadsInEitherAppearance_data();
    void chipTextReadsInEitherAppearance();

private:
    // Each call gets a fresh id, so two commands built with equal fields still differ; an empty
    // description leaves the field at its default rather than setting an empty one.
    static Command command(const QString &name, const QString &text, const QStringList &tags, const QList<QUuid> &services,
                           const QString &description = {})
    {
        Command c;
        c.id = QUuid::createUuid();
        c.name = name;
        c.command = text;
        c.tags = tags;
        c.serviceIds = services;
        if (!description.isEmpty())
            c.description = description;
        return c;
    }
    // Reads the rows in the order shown, so comparisons check their order as well as which rows
    // are there.
    static QStringList names(const CommandRegistryView &view)
    {
        QStringList result;
        for (const CommandPopoverRow *row : view.shownRows())
            result.append(row->command().name);
        return result;
    }
    std::unique_ptr<TestEnvironment> m_env;
};

void TestCommandRegistryView::searchAndServiceChips_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("chip"); // 0: all, 1: web, 2: api
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("everything") << "" << 0 << QStringList{"Build", "Deploy", "Tail"};
    // The tag is stored as "Docker", so this row expects the search to ignore case.
    QTest::newRow("tag in another case") << "DOCKER" << 0 << QStringList{"Deploy"};
    QTest::newRow("command text") << "tail -f" << 0 << QStringList{"Tail"};
    QTest::newRow("description is not searched") << "nightly" << 0 << QStringList{};
    QTest::newRow("web chip") << "" << 1 << QStringList{"Build", "Deploy"};
    // Tail lists no services, and choosing the api chip shows only Deploy, which names api; a
    // command with an empty service list is left out by any service chip.
    QTest::newRow("a command for all services matches no chip") << "" << 2 << QStringList{"Deploy"};
    // Two blanks are not treated as an empty search: they match nothing, so no rows show and the
    // no-commands text appears.
    QTest::newRow("blanks are a search too") << "  " << 0 << QStringList{};
}

void TestCommandRegistryView::searchAndServiceChips()
{
    QFETCH(QString, search);
    QFETCH(int, chip);
    QFETCH(QStringList, shown);
    DazivState state;
    PopoverViewState viewState;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    const QUuid api = addNamedService(state, QStringLiteral("api"));
    state.config().commands().assign({command("Build", "make all", {"ci"}, {web}, "nightly build"),
                       command("Deploy", "./deploy.sh", {"Docker"}, {web, api}),
                       command("Tail", "tail -f log.txt", {}, {})});
    CommandRegistryView view(state, {});
    view.show();
    // Three chips: All, then one for each of the two services, in the order they were added.
    QCOMPARE(view.chips().size(), 3);
    // The search is typed before the chip is pressed, so each row checks search and chip filter
    // together.
    QTest::keyClicks(view.findChild<QLineEdit *>(QStringLiteral("command-search")), search);
    view.chips().at(chip)->click();
    QCOMPARE(names(view), shown);
    QCOMPARE(view.showsNoCommandsText(), shown.isEmpty());
    // Pressing the chosen chip again keeps it chosen.
    view.chips().at(chip)->click();
    // Only a service chip sets a service filter; pressing All (index 0) twice leaves none.
    QCOMPARE(view.filterServiceId().has_value(), chip != 0);
}

void TestCommandRegistryView::playRunsTheStoredTextAndIsNamed()
{
    DazivState state;
    PopoverViewState viewState;
    const Command stored = command("Greet $NAME", "echo \"hi $NAME\"", {"demo"}, {}, "says hi");
    state.config().commands().assign({stored});
    QList<Command> runs;
    bool settings = false;
    // The actions are given in order: an empty first callback, then the one the settings button
    // calls, then the one play calls with the command.
    CommandRegistryView view(state, {{}, [&] { settings = true; }, [&](const Command &c) { runs.append(c); }});
    view.show();
    PillButton *play = view.shownRows().first()->playButton();
    // The play button's accessible name is the command name as stored, $NAME included.
    QCOMPARE(play->accessibleName(), QStringLiteral("Greet $NAME"));
    play->click();
    QCOMPARE(runs, QList<Command>{stored}); // variables stay as written
    // The edit button is found by its accessible name among all buttons, so the check follows the
    // name a screen reader hears.
    for (QAbstractButton *button : view.findChildren<QAbstractButton *>())
        if (button->accessibleName() == QStringLiteral("Edit in Settings"))
            button->click();
    QVERIFY(settings);
}

void TestCommandRegistryView::noServicesNoChips()
{
    DazivState state;
    PopoverViewState viewState;
    CommandRegistryView view(state, {});
    view.show();
    // With no commands the empty text shows, and no chip is visible, not even All.
    QVERIFY(view.showsNoCommandsText());
    QList<QWidget *> visibleChips;
    for (PillButton *chip : view.chips())
        if (chip->isVisibleTo(&view))
            visibleChips.append(chip);
    QVERIFY(visibleChips.isEmpty());
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    Q_UNUSED(web);
    // A service added after construction brings the count to All plus web; QTRY lets the view pick
    // up the change on a later turn.
    QTRY_COMPARE(view.chips().size(), 2);
    QVERIFY(view.chips().at(1)->isVisibleTo(&view));
    // The label is compared exactly, leading space included.
    QCOMPARE(view.chips().at(1)->label(), QStringLiteral(" web"));
}

void TestCommandRegistryView::rowsFollowTheStoreAndAreReused()
{
    DazivState state;
    PopoverViewState viewState;
    Command build = command("Build", "make", {}, {});
    state.config().commands().assign({build});
    CommandRegistryView view(state, {});
    // Kept so that later steps can check that the same row object is reused, not a new one.
    CommandPopoverRow *row = view.shownRows().first();
    build.command = QStringLiteral("make -j8");
    state.config().commands().replace(build);
    state.config().commands().append(command("Test", "make test", {}, {}));
    QTRY_COMPARE(names(view), (QStringList{"Build", "Test"}));
    // The Build row is expected to be the same widget, updated in place with the replaced command
    // text.
    QCOMPARE(view.shownRows().first(), row);
    QCOMPARE(row->command().command, QStringLiteral("make -j8"));
    // Narrowing the search to hide Build and then clearing it must still give back the same row
    // object.
    view.setSearchText(QStringLiteral("test"));
    view.setSearchText(QString());
    QCOMPARE(view.shownRows().first(), row);
}

void TestCommandRegistryView::pagesStartAfreshAtEachVisit()
{
    DazivState state;
    PopoverViewState viewState;
    LanguageManager languages;
    QList<Command> runs;
    ContentView::Actions actions;
    actions.runCommand = [&](const Command &c) { runs.append(c); };
    // A full ContentView, so the play button on the commands page must reach actions.runCommand
    // through it.
    ContentView content(state, viewState, languages, actions, {});
    const Command stored = command("Build", "make", {}, {});
    state.config().commands().assign({stored});
    content.setCurrentView(ContentView::PopoverView::commands);
    auto *commands = content.page(ContentView::PopoverView::commands)->findChild<CommandRegistryView *>();
    QVERIFY(commands);
    commands->shownRows().first()->playButton()->click();
    QCOMPARE(runs, QList<Command>{stored});

    content.setCurrentView(ContentView::PopoverView::logs);
    // A QPointer, so the page's deletion can be seen as it turning null.
    QPointer<LogsView> logs = content.page(ContentView::PopoverView::logs)->findChild<LogsView *>();
    QVERIFY(logs);
    logs->setSelectedLevel(LogLevel::error);
    // Expanded first, so that the back button's narrowing shows in viewState.
    viewState.setExpanded(true);
    // The page's own back button narrows the popover and leads to the dashboard.
    logs->findChild<QAbstractButton *>(QStringLiteral("back-button"))->click();
    QVERIFY(!viewState.isExpanded());
    QCOMPARE(content.currentView(), ContentView::PopoverView::dashboard);
    // Leaving the logs page is expected to destroy its LogsView, possibly on a later turn, which
    // is why QTRY is used.
    QTRY_VERIFY(!logs);
    content.setCurrentView(ContentView::PopoverView::logs);
    logs = content.page(ContentView::PopoverView::logs)->findChild<LogsView *>();
    // The new LogsView has no level chosen: the error filter set on the old one did not carry
    // over.
    QVERIFY(!logs->selectedLevel());
    content.setCurrentView(ContentView::PopoverView::timeline);
    QVERIFY(content.page(ContentView::PopoverView::timeline)->findChild<TimelineView *>());
    // Going to the timeline from logs also drops the logs page's view.
    QTRY_VERIFY(!content.page(ContentView::PopoverView::logs)->findChild<LogsView *>());
}

void TestCommandRegistryView::chipRowScrollsWithEitherWheel_data()
{
    QTest::addColumn<QPoint>("angle");
    QTest::newRow("vertical wheel") << QPoint(0, -120);
    QTest::newRow("horizontal wheel") << QPoint(-120, 0);
}

// Chips wider than the popover: the row fades out where more lie beyond and
// a mouse's vertical wheel scrolls it as well as a sideways one.
void TestCommandRegistryView::chipRowScrollsWithEitherWheel()
{
    QFETCH(QPoint, angle);
    DazivState state;
    for (int i = 0; i < 8; ++i)
        addNamedService(state, QStringLiteral("service with a long name %1").arg(i));
    CommandRegistryView view(state, {});
    // 380 pixels is narrower than nine chips with long names, so the row must overflow and scroll.
    view.resize(380, 500);
    view.show();
    QTRY_COMPARE(view.chips().size(), 9);
    auto *row = view.findChild<ChipScrollArea *>(QStringLiteral("service-chips"));
    QVERIFY(row);
    // Lets the layout settle before the fade flags are read.
    QCoreApplication::processEvents();
    QVERIFY(!row->moreBefore());
    QVERIFY(row->moreAfter());
    const QPointF at(row->width() / 2, row->height() / 2);
    // An angle delta of 120 is one standard notch; the negative sign scrolls towards the end, and
    // each data row puts it on a different axis.
    QWheelEvent wheel(at, row->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent to the viewport, which is where a scroll area receives its wheel events.
    QCoreApplication::sendEvent(row->viewport(), &wheel);
    QVERIFY(row->horizontalScrollBar()->value() > 0);
    QVERIFY(row->moreBefore());
}

namespace {

// A translucent colour as it shows over an opaque one.
QColor over(const QColor &top, const QColor &under)
{
    // Standard "over" blending, channel by channel: top * a + under * (1 - a). For example, white
    // at alpha 0.5 over black gives 0.5 grey; the result is opaque.
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)), float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

} // namespace

void TestCommandRegistryView::chipTextReadsInEitherAppearance_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("chip"); // the chosen one; the others are not
    QTest::newRow("light, all chosen") << false << 0;
    QTest::newRow("light, a service chosen") << false << 1;
    QTest::newRow("dark, all chosen") << true << 0;
    QTest::newRow("dark, a service chosen") << true << 1;
}

// Every chip's text, chosen or not, stands out of its capsule as body text
// must (a contrast ratio of 4.5 at least) in either appearance.
void TestCommandRegistryView::chipTextReadsInEitherAppearance()
{
    QFETCH(bool, dark);
    QFETCH(int, chip);
    DazivState state;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    state.config().commands().assign({command("Build", "make all", {}, {web})});
    CommandRegistryView view(state, {});
    view.setPalette(dark ? AppStyle::darkPalette() : AppStyle::lightPalette());
    view.show();
    QCOMPARE(view.chips().size(), 2);
    view.chips().at(chip)->click();
    const QColor window = view.palette().color(QPalette::Window);
    for (const PillButton *each : view.chips()) {
        const PillButton::Look &look = each->look();
        // The capsule may be translucent, so its colour is blended over the window before contrast
        // is measured.
        const QColor background = over(look.background(each), window);
        // A look may have no foreground function; then the chip's palette text colour is what is
        // drawn.
        const QColor text = look.foreground ? look.foreground(each) : each->palette().color(QPalette::WindowText);
        // The text colour is itself blended over the capsule, since it may also carry alpha.
        QVERIFY2(contrast(over(text, background), background) >= 4.5,
                 qPrintable(QStringLiteral("%1: %2 on %3").arg(each->label(), text.name(), background.name())));
    }
}

ZORLA_TEST(TestCommandRegistryView)
#include "tst_CommandRegistryView.moc"
