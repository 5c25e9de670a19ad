/*
 * Qt Test cases for ContentView, the popover's header, pages and footer. Tests load services in
 * given run states through the ServiceFixtures helpers and build a ContentView with Actions
 * callbacks and an optional reduced-motion predicate. They check the bulk start/stop menu, the
 * footer, navigation back with its width and focus, rebuilding on a language change, the hover
 * fade, and accessibility: names, actions, Tab order, and Toggle matching a click. Many steps run
 * the event loop or use QTRY_, because counts and rows follow the store on a later turn. PageScene
 * builds identical fresh pages, so a reader's Toggle and a mouse click can be compared side by
 * side.
 */
#include "ServiceFixtures.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/LanguageManager.h"
#include "l10n/TextLookup.h"
#include "popover/ContentView.h"
#include "popover/FooterIconButton.h"
#include "popover/PopoverViewState.h"
#include "popover/dashboard/DiagnosticBanner.h"
#include "widgets/PillButton.h"
#include "widgets/SymbolButton.h"
#include "widgets/TagChip.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTest>

using View = ContentView::PopoverView;
using RS = ServiceRunState;

class TestContentView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }
    void bulkMenuFollowsTheServices_data();
    void bulkMenuFollowsTheServices();
    void degradedServiceCountsAsRunning();
    void bulkItemsCallTheirActions();
    void bulkActionToldOnceWithItsFailures_data();
    void bulkActionToldOnceWithItsFailures();
    void footerOnlyOnTheDashboard();
    void waysBackAndTheWidth();
    void wayBackReturnsTheFocusWhereItLeft_data();
    void wayBackReturnsTheFocusWhereItLeft();
    void processPickerRequestIsOneShot();
    void languageChangeRebuildsAndKeepsThePage();
    void hoverFollowsReducedMotion();
    void everyButtonIsNamedAndPressable_data();
    void everyButtonIsNamedAndPressable();
    void longTextsKeepTheButtonsInView_data();
    void longTextsKeepTheButtonsInView();
    void tabFollowsReadingOrder_data();
    void tabFollowsReadingOrder();
    void toggleDoesWhatAClickDoes_data();
    void toggleDoesWhatAClickDoes();

private:
    // findChildren order is relied on by index below: Commands, Logs, Timeline, then Attach to
    // Process.
    QList<FooterIconButton *> footerButtons(ContentView &view) const
    {
        return view.footer()->findChildren<FooterIconButton *>();
    }
    std::unique_ptr<TestEnvironment> m_env;
};

void TestContentView::bulkMenuFollowsTheServices_data()
{
    QTest::addColumn<QList<ServiceRunState>>("states");
    QTest::addColumn<QString>("badge"); // empty: no menu
    QTest::addColumn<QString>("help");
    QTest::addColumn<QStringList>("items");
    // With no services the badge is empty, so the menu must be hidden and the test ends early.
    QTest::newRow("no services") << QList<RS>{} << "" << "" << QStringList{};
    // Only the two running services count towards 2/5; stopped, error and stopping do not. Because
    // some services are running and some stopped, all three items appear, and the tooltip names
    // stopping.
    QTest::newRow("two of five running") << QList<RS>{RS::running, RS::running, RS::stopped, RS::error, RS::stopping}
                                         << "2/5" << "Stop All Running"
                                         << QStringList{"Start All Stopped", "Stop All Running", "Restart All Running"};
    QTest::newRow("all running") << QList<RS>{RS::running, RS::running} << "2/2" << "Stop All Running"
                                 << QStringList{"Stop All Running", "Restart All Running"};
    // A starting service does not count as running: the badge is 0/2, and only the start item and
    // tooltip are offered.
    QTest::newRow("none running") << QList<RS>{RS::stopped, RS::starting} << "0/2" << "Start All Stopped"
                                  << QStringList{"Start All Stopped"};
}

void TestContentView::bulkMenuFollowsTheServices()
{
    QFETCH(QList<ServiceRunState>, states);
    QFETCH(QString, badge);
    QFETCH(QString, help);
    QFETCH(QStringList, items);
    DazivState state;
    PopoverViewState viewState;
    LanguageManager languages;
    ContentView view(state, viewState, languages, {}, {});
    // Services are loaded after the view exists, so the menu must follow store changes, not just
    // read them at construction.
    loadServicesInStates(state, states);
    // Counts follow on the next turn, once per burst of changes.
    QCoreApplication::processEvents();
    view.show();
    BulkActionMenu *menu = view.bulkMenu();
    QCOMPARE(menu->isVisible(), !badge.isEmpty());
    if (badge.isEmpty())
        return;
    QCOMPARE(menu->badgeText(), badge);
    QCOMPARE(menu->toolTip(), help);
    QStringList texts;
    for (QAction *action : menu->actionsMenu()->actions())
        texts.append(action->text());
    QCOMPARE(texts, items);
}

void TestContentView::degradedServiceCountsAsRunning()
{
    DazivState state;
    PopoverViewState viewState;
    LanguageManager languages;
    ContentView view(state, viewState, languages, {}, {});
    ServiceConfig config;
    config.id = QUuid::createUuid();
    config.name = QStringLiteral("api");
    config.healthCheckEnabled = true;
    config.healthCheckFailThreshold = 3;
    state.config().loadServices({config});
    state.runs().setRunState(config.id, RS::running);
    // A single failed health check is recorded against a running service; the test expects it
    // still to count as running.
    state.runs().recordHealthCheck(config.id, false, 12);
    QCoreApplication::processEvents();
    // Its process runs: it is counted, and stop and restart reach it.
    QCOMPARE(view.bulkMenu()->badgeText(), QStringLiteral("1/1"));
    QStringList texts;
    for (QAction *action : view.bulkMenu()->actionsMenu()->actions())
        texts.append(action->text());
    QCOMPARE(texts, (QStringList{"Stop All Running", "Restart All Running"}));
}

void TestContentView::bulkItemsCallTheirActions()
{
    DazivState state;
    PopoverViewState viewState;
    LanguageManager languages;
    QStringList calls;
    ContentView::Actions actions;
    // The bulk callbacks are given in order: start, stop, restart; each records its own word.
    actions.bulk = {[&] { calls << "start"; }, [&] { calls << "stop"; }, [&] { calls << "restart"; }};
    ContentView view(state, viewState, languages, actions, {});
    // One running and one stopped service, so all three items are offered; triggering them in menu
    // order must give start, stop, restart.
    loadServicesInStates(state, {RS::running, RS::stopped});
    QCoreApplication::processEvents();
    for (QAction *action : view.bulkMenu()->actionsMenu()->actions())
        action->trigger();
    QCOMPARE(calls, (QStringList{"start", "stop", "restart"}));
}

void TestContentView::bulkActionToldOnceWithItsFailures_data()
{
    QTest::addColumn<QString>("language");
    // Row data for the separator between sentences: a space in English, nothing in Japanese and
    // Simplified Chinese.
    QTest::addColumn<QString>("between"); // what the language puts between two sentences
    QTest::newRow("en") << "en" << " ";
    QTest::newRow("ja") << "ja" << "";
    QTest::newRow("zh-Hans") << "zh-Hans" << "";
}

// Start All from the focused bulk button: the badge follows every step,
// but the name a reader hears changes once, when the action has settled,
// and the start that failed on the way is told there once, with why, in
// the language's sentences.
void TestContentView::bulkActionToldOnceWithItsFailures()
{
    QFETCH(QString, language);
    QFETCH(QString, between);
    DazivState state;
    PopoverViewState viewState;
    LanguageManager languages;
    // Installs the row's language table; the scope guard puts English back when the function
    // returns, even on a failed comparison.
    Localization::installTable(LanguageManager::bundle(language));
    const auto english = qScopeGuard([] { Localization::installTable(LanguageManager::bundle(QStringLiteral("en"))); });
    QList<QUuid> ids;
    ContentView::Actions actions;
    // Captures ids by reference, so it sees the list assigned further down, after the view is
    // built.
    actions.bulk.startAllStopped = [&] {
        for (const QUuid &id : ids)
            state.runs().setRunState(id, RS::starting);
    };
    ContentView view(state, viewState, languages, actions, {});
    ids = loadServicesInStates(state, {RS::stopped, RS::stopped, RS::stopped});
    view.resize(380, 580);
    view.show();
    view.activateWindow();
    // The window must be active before focus can be set on the menu.
    QVERIFY(QTest::qWaitForWindowActive(&view));
    BulkActionMenu *menu = view.bulkMenu();
    menu->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(menu->hasFocus());
    const QString before = menu->accessibleName();
    if (language == QLatin1String("en"))
        QCOMPARE(before, QStringLiteral("0/3 — Start All Stopped"));
    QStringList names;
    // Runs the event loop, then records the accessible name only if it differs from the last one
    // recorded, so names lists each distinct name once, in order.
    const auto step = [&] {
        QCoreApplication::processEvents();
        if (names.isEmpty() || names.last() != menu->accessibleName())
            names << menu->accessibleName();
    };
    menu->actionsMenu()->actions().at(0)->trigger();
    step();
    // The first of the three starts reaches running while the other two are still starting.
    state.runs().setRunState(ids.at(0), RS::running, 4001);
    step();
    // The badge follows each step, even though the accessible name does not.
    QCOMPARE(menu->badgeText(), QStringLiteral("1/3"));
    DiagnosticResult failure;
    failure.id = QUuid::createUuid();
    failure.serviceId = ids.at(1);
    failure.timestamp = QDateTime::currentDateTimeUtc();
    // The failure carries the localized start-failure text as its detail, and the summary repeats
    // it.
    failure.detail = localized(QStringLiteral("processError.failedToStart"), {QVariant::fromValue<qint64>(3)});
    failure.summary = *failure.detail;
    failure.severity = DiagnosticSeverity::error;
    failure.event = DiagnosticEvent::startFailed;
    state.runs().setRunState(ids.at(1), RS::error);
    state.runs().setDiagnosis(ids.at(1), failure);
    step();
    // With one service still starting, the name has not changed since before and no description
    // has been given.
    QCOMPARE(names, QStringList{before});
    QVERIFY(menu->accessibleDescription().isEmpty());
    state.runs().setRunState(ids.at(2), RS::running, 4002);
    step();
    // Only once the last service settles does the name change, exactly once, giving two entries.
    QCOMPARE(names.size(), 2);
    QCOMPARE(names.constFirst(), before);
    if (language == QLatin1String("en"))
        QCOMPARE(names.constLast(), QStringLiteral("2/3 — Stop All Running"));
    const QString name = state.runs().serviceStatus(ids.at(1))->config.name;
    // The description is the crash sentence naming the failed service, the language's separator,
    // then the banner's sentence for the failure.
    QCOMPARE(menu->accessibleDescription(), localized(QStringLiteral("notification.serviceCrashedBody"), {name}) + between
                                                + DiagnosticBanner::sentence(failure));
    // Focus stays on the menu through the whole bulk action.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(menu));
}

void TestContentView::footerOnlyOnTheDashboard()
{
    DazivState state;
    PopoverViewState viewState;
    LanguageManager languages;
    ContentView view(state, viewState, languages, {}, {});
    view.resize(380, 580);
    view.show();
    const QList<FooterIconButton *> buttons = footerButtons(view);
    // Four footer buttons, each 28 pixels high and equal in width to within one pixel of rounding.
    QCOMPARE(buttons.size(), 4);
    QStringList names;
    for (FooterIconButton *button : buttons) {
        names << button->accessibleName();
        QCOMPARE(button->height(), 28);
        QVERIFY(qAbs(button->width() - buttons.first()->width()) <= 1); // equal shares
    }
    QCOMPARE(names, (QStringList{"Commands", "Logs", "Timeline", "Attach to Process"}));
    // Measured before leaving, to compare with the commands page once the footer is gone.
    const int dashboardPageHeight = view.page(View::dashboard)->height();
    QTest::mouseClick(buttons.at(0), Qt::LeftButton);
    QCOMPARE(view.currentView(), View::commands);
    QVERIFY(!view.footer()->isVisible());
    // Lets the layout apply the hidden footer before the page height is read.
    QTest::qWait(0);
    // The page reaches down to the bottom edge without the footer.
    QVERIFY(view.page(View::commands)->height() > dashboardPageHeight);
}

void TestContentView::waysBackAndTheWidth()
{
    DazivState state;
    PopoverViewState viewState;
    LanguageManager languages;
    ContentView view(state, viewState, languages, {}, {});
    // setCurrentView(dashboard) keeps the popover expanded, while showDashboard, the logs page's
    // way back, narrows it.
    viewState.setExpanded(true);
    view.setCurrentView(View::timeline);
    view.setCurrentView(View::dashboard); // the timeline's way back
    QVERIFY(viewState.isExpanded());
    view.setCurrentView(View::logs);
    view.showDashboard(); // the logs page's way back
    QVERIFY(!viewState.isExpanded());
    QCOMPARE(view.currentView(), View::dashboard);
}

void TestContentView::wayBackReturnsTheFocusWhereItLeft_data()
{
    QTest::addColumn<int>("footerIndex");
    QTest::addColumn<View>("page");
    QTest::newRow("commands") << 0 << View::commands;
    QTest::newRow("logs") << 1 << View::logs;
    QTest::newRow("timeline") << 2 << View::timeline;
}

// A page opened from the footer by the keyboard and left by its way back
// hands the focus back to the footer button that opened it.
void TestContentView::wayBackReturnsTheFocusWhereItLeft()
{
    QFETCH(int, footerIndex);
    QFETCH(View, page);
    DazivState state;
    loadServicesInStates(state, {RS::running, RS::stopped});
    PopoverViewState viewState;
    LanguageManager languages;
    ContentView view(state, viewState, languages, {}, {});
    view.resize(380, 580);
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    FooterIconButton *way = footerButtons(view).at(footerIndex);
    way->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(way->hasFocus());
    // Space on the focused button stands in for a keyboard press, so the page is opened by
    // keyboard, not by mouse.
    QTest::keyClick(way, Qt::Key_Space);
    QTRY_COMPARE(view.currentView(), page);
    auto *back = view.page(page)->findChild<QAbstractButton *>(QStringLiteral("back-button"));
    QVERIFY(back);
    back->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(back->hasFocus());
    QTest::keyClick(back, Qt::Key_Space);
    QTRY_COMPARE(view.currentView(), View::dashboard);
    // Looked up again, so the check does not rely on the earlier pointer.
    way = footerButtons(view).at(footerIndex);
    // On failure, the message names the widget that holds focus instead.
    QTRY_VERIFY2(QApplication::focusWidget() == way,
                 qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->accessibleName() : QStringLiteral("nothing")));
}

void TestContentView::processPickerRequestIsOneShot()
{
    DazivState state;
    PopoverViewState viewState;
    LanguageManager languages;
    int opened = 0;
    ContentView::Actions actions;
    actions.openProcessPicker = [&] { ++opened; };
    ContentView view(state, viewState, languages, actions, {});
    view.show();
    FooterIconButton *picker = footerButtons(view).at(3);
    QTest::mouseClick(picker, Qt::LeftButton);
    // After each click the request reads false again, yet the callback runs every time, so opened
    // reaches 2.
    QVERIFY(!view.showProcessPicker());
    QTest::mouseClick(picker, Qt::LeftButton);
    QVERIFY(!view.showProcessPicker());
    QCOMPARE(opened, 2);
}

void TestContentView::languageChangeRebuildsAndKeepsThePage()
{
    DazivState state;
    PopoverViewState viewState;
    LanguageManager languages;
    ContentView view(state, viewState, languages, {}, {});
    view.setCurrentView(View::timeline);
    // A QPointer shows whether the old header was deleted when the language changed.
    QPointer<QWidget> oldHeader = view.header();
    languages.setSelectedLanguage(QStringLiteral("de"));
    QVERIFY(oldHeader.isNull()); // built anew
    QCOMPARE(view.currentView(), View::timeline);
    auto *settings = view.header()->findChild<SymbolButton *>(QStringLiteral("settings-button"));
    QVERIFY(settings);
    // The rebuilt header's tooltips are in German.
    QCOMPARE(settings->toolTip(), QStringLiteral("Einstellungen"));
    QVERIFY(view.findChild<QWidget *>(QStringLiteral("popover-de")));
    // Puts English back before the test ends.
    languages.setSelectedLanguage(QStringLiteral("en"));
}

void TestContentView::hoverFollowsReducedMotion()
{
    DazivState state;
    PopoverViewState viewState;
    LanguageManager languages;
    bool reduce = true;
    // The predicate reads reduce by reference on each call, so flipping it below takes effect
    // without building a new view.
    ContentView view(state, viewState, languages, {}, [&reduce] { return reduce; });
    view.resize(380, 580);
    view.show();
    FooterIconButton *button = footerButtons(view).at(1);
    // Enters at point (5, 5) in local, scene and global coordinates alike.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(button, &enter);
    QCOMPARE(button->highlight(), 1.0); // at once
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    QCOMPARE(button->highlight(), 0.0);
    reduce = false;
    QCoreApplication::sendEvent(button, &enter);
    QVERIFY(button->isHovered());
    QVERIFY(button->highlight() < 1.0); // fading in
    QTRY_COMPARE(button->highlight(), 1.0);
}

void TestContentView::everyButtonIsNamedAndPressable_data()
{
    QTest::addColumn<View>("view");
    // Only the second dashboard row sets a quit callback, so the dashboard is checked both with
    // and without it.
    QTest::addColumn<bool>("windowMenu");
    QTest::newRow("dashboard") << View::dashboard << false;
    QTest::newRow("dashboard in a window") << View::dashboard << true;
    QTest::newRow("commands") << View::commands << false;
    QTest::newRow("logs") << View::logs << false;
    QTest::newRow("timeline") << View::timeline << false;
}

// A screen reader presses a button through its action: every button shown
// has a name and an action that presses or toggles it or opens its menu.
void TestContentView::everyButtonIsNamedAndPressable()
{
    QFETCH(View, view);
    QFETCH(bool, windowMenu);
    DazivState state;
    PopoverViewState viewState;
    loadServicesInStates(state, {RS::running});
    Command command;
    command.id = QUuid::createUuid();
    command.name = QStringLiteral("Deploy");
    command.command = QStringLiteral("make deploy");
    command.tags = {QStringLiteral("ops")};
    state.config().commands().assign({command});
    LanguageManager languages;
    ContentView::Actions actions;
    if (windowMenu)
        actions.quit = [] {};
    ContentView content(state, viewState, languages, actions, {});
    content.resize(380, 580);
    content.show();
    content.setCurrentView(view);
    QCoreApplication::processEvents();
    int buttons = 0;
    for (QAbstractButton *button : content.findChildren<QAbstractButton *>()) {
        // Only buttons visible inside the content count; hidden ones are skipped.
        if (!button->isVisibleTo(&content))
            continue;
        ++buttons;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        QVERIFY(accessible);
        const QString name = accessible->text(QAccessible::Name);
        // A nameless button is reported by its class name, as it has no name to print.
        QVERIFY2(!name.isEmpty(), qPrintable(button->metaObject()->className()));
        QAccessibleActionInterface *action = accessible->actionInterface();
        QVERIFY2(action, qPrintable(name));
        const QStringList names = action->actionNames();
        // Any one of press, toggle or show-menu is enough for a screen reader to operate the
        // button.
        QVERIFY2(names.contains(QAccessibleActionInterface::pressAction())
                     || names.contains(QAccessibleActionInterface::toggleAction())
                     || names.contains(QAccessibleActionInterface::showMenuAction()),
                 qPrintable(name + QStringLiteral(": ") + names.join(u',')));
    }
    // At least three buttons must be checked, so that a page that failed to build does not pass
    // with nothing to test.
    QVERIFY(buttons >= 3);
}

void TestContentView::longTextsKeepTheButtonsInView_data()
{
    QTest::addColumn<View>("view");
    QTest::addColumn<QStringList>("kept"); // object names that must stay whole in view
    QTest::addColumn<QString>("elided");   // the menu button that gives way, if any
    // The commands page has no menu button that elides, so only its play button is checked.
    QTest::newRow("commands") << View::commands << QStringList{"play-button"} << "";
    QTest::newRow("logs") << View::logs << QStringList{"source-menu"} << "source-menu";
    QTest::newRow("timeline") << View::timeline << QStringList{"services-filter", "rules-filter"} << "services-filter";
}

// A 65-character name neither pushes a row's buttons out of the popover nor
// cuts a menu button's chevron: one-line texts end in an ellipsis and the
// whole text is in the tooltip.
void TestContentView::longTextsKeepTheButtonsInView()
{
    QFETCH(View, view);
    QFETCH(QStringList, kept);
    QFETCH(QString, elided);
    const QString longName = QStringLiteral("Rebuild the documentation site and upload it to the mirrors today");
    // Guards the length that the test's promise about a 65-character name depends on.
    QCOMPARE(longName.size(), 65);
    DazivState state;
    PopoverViewState viewState;
    const QUuid service = loadServicesInStates(state, {RS::running, RS::stopped}).first();
    // The first service gets the long name through replace, as an edit in the settings would give
    // it.
    ServiceConfig config = state.runs().services().first().config;
    config.name = longName;
    state.config().services().replace(config);
    Command command;
    command.id = QUuid::createUuid();
    command.name = longName;
    command.command = QStringLiteral("make docs upload");
    command.tags = {QStringLiteral("docs"), QStringLiteral("deploy")};
    state.config().commands().assign({command});
    // Log source and timeline filter both select that service, so its long name appears in their
    // menu buttons.
    viewState.setSelectedLogServiceId(service);
    viewState.setSelectedTimelineServiceIds({service});
    LanguageManager languages;
    ContentView content(state, viewState, languages, {}, {});
    content.resize(380, 580);
    content.show();
    content.setCurrentView(view);
    QCoreApplication::processEvents();
    QWidget *page = content.page(view);
    QList<QWidget *> checked;
    for (QWidget *widget : page->findChildren<QWidget *>()) {
        // Tag chips are checked alongside the named widgets, as tags sit in the same rows.
        if (widget->isVisibleTo(&content) && (kept.contains(widget->objectName()) || qobject_cast<TagChip *>(widget)))
            checked.append(widget);
    }
    // Every kept name must be found visible; tag chips may add more widgets.
    QVERIFY(checked.size() >= kept.size());
    for (QWidget *widget : std::as_const(checked)) {
        const QRect at(widget->mapTo(&content, QPoint()), widget->size());
        // Each widget must lie wholly inside the popover and be no narrower than its minimum size
        // hint, so nothing is clipped.
        QVERIFY2(content.rect().contains(at), qPrintable(widget->objectName()));
        QVERIFY2(widget->width() >= widget->minimumSizeHint().width(), qPrintable(widget->objectName()));
    }
    if (!elided.isEmpty()) {
        auto *button = page->findChild<PillButton *>(elided);
        QVERIFY(button);
        QVERIFY(button->isElided());
        QVERIFY(button->label().contains(longName));
        // The tooltip carries the whole text that the elided label cuts short.
        QCOMPARE(button->toolTip(), button->label());
    }
    if (view == View::commands) {
        const auto labels = page->findChildren<QWidget *>();
        // On the commands page some widget must carry the full command name as its tooltip.
        const bool nameInTooltip = std::any_of(labels.begin(), labels.end(), [&](QWidget *w) { return w->toolTip() == longName; });
        QVERIFY(nameInTooltip);
    }
}

void TestContentView::tabFollowsReadingOrder_data()
{
    QTest::addColumn<View>("view");
    QTest::addColumn<bool>("expanded");
    QTest::addColumn<QStringList>("stops"); // accessible names in Tab order, from the page's back button
    // The chips of one choice are one stop, on the chosen chip.
    QTest::newRow("commands") << View::commands << false
                              << QStringList{"Services", "Edit in Settings", "Filter commands…", "All", "Deploy", "Migrate"};
    // The badge reads 1/3 and the cards are services 0 to 2 because of the second load below; the
    // last stop repeats the first, as Tab wraps round.
    QTest::newRow("dashboard, cards made after the page")
        << View::dashboard << false
        << QStringList{"1/3 — Stop All Running", "Settings", "No Profile", "service 0", "Stop service 0", "Restart service 0",
                       "Open in Browser service 0", "service 1", "Start service 1", "service 2", "Start service 2",
                       "Commands", "Logs", "Timeline", "Attach to Process", "1/3 — Stop All Running"};
    QTest::newRow("logs with statistics")
        << View::logs << true
        << QStringList{"Services", "Hide Statistics", "Copy Logs", "Export Logs", "Clear Logs", "Log source: service 0",
                       "All levels", "Auto-scroll to Latest", "Logs"};
}

// Tab goes through a page as it reads, stopping only at named controls, and
// never at a scroll area of its own.
void TestContentView::tabFollowsReadingOrder()
{
    QFETCH(View, view);
    QFETCH(bool, expanded);
    QFETCH(QStringList, stops);
    DazivState state;
    PopoverViewState viewState;
    const QList<QUuid> services = loadServicesInStates(state, {RS::running, RS::stopped});
    QList<Command> commands;
    for (const QString &name : {QStringLiteral("Deploy"), QStringLiteral("Migrate")}) {
        Command command;
        command.id = QUuid::createUuid();
        command.name = name;
        command.command = QStringLiteral("true");
        commands.append(command);
    }
    state.config().commands().assign(commands);
    viewState.setSelectedLogServiceId(services.first());
    viewState.setExpanded(expanded);
    LanguageManager languages;
    ContentView content(state, viewState, languages, {}, {});
    // Expanded rows use the wider popover.
    content.resize(expanded ? 720 : 380, 580);
    content.show();
    QVERIFY(QTest::qWaitForWindowActive(&content));
    content.setCurrentView(view);
    // The chips and rows come on the next turn, after the page.
    loadServicesInStates(state, {RS::running, RS::stopped, RS::stopped});
    // The services have new ids after the reload, so the log selection is moved to the new first
    // one.
    viewState.setSelectedLogServiceId(state.runs().services().first().config.id);
    QCoreApplication::processEvents();
    // The dashboard from the header's first control, a page from its back button.
    QWidget *back = view == View::dashboard ? content.header()->findChild<QAbstractButton *>()
                                            : content.page(view)->findChild<QWidget *>(QStringLiteral("back-button"));
    QVERIFY(back);
    back->setFocus(Qt::TabFocusReason);
    QStringList seen;
    // Presses Tab once per expected stop and records the focused widget's trimmed accessible name
    // before each press.
    for (qsizetype i = 0; i < stops.size(); ++i) {
        QWidget *focused = QApplication::focusWidget();
        QVERIFY(focused);
        QVERIFY2(!qobject_cast<QScrollArea *>(focused), qPrintable(seen.join(u',')));
        seen << QAccessible::queryAccessibleInterface(focused)->text(QAccessible::Name).trimmed();
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    QCOMPARE(seen, stops);
}

namespace {

// A page over its own store, with two commands and three services, one of
// them with a line of each level.
struct PageScene {
    explicit PageScene(View view)
    {
        QList<Command> commands;
        for (const QString &name : {QStringLiteral("Deploy"), QStringLiteral("Migrate")}) {
            Command command;
            // The id is derived from the name, so every PageScene holds the same command ids and
            // scenes can be compared.
            command.id = QUuid::createUuidV5(QUuid(), name);
            command.name = name;
            command.command = QStringLiteral("true");
            commands.append(command);
        }
        const QList<QUuid> ids = loadServicesInStates(state, {RS::running, RS::stopped, RS::stopped});
        // Only Deploy belongs to a service, which gives the commands page a service chip that
        // filters something.
        commands.first().serviceIds = {ids.first()};
        state.config().commands().assign(commands);
        viewState.setSelectedLogServiceId(ids.first());
        // Empty Actions and an empty reduced-motion predicate, given explicitly to the
        // constructor.
        content = std::make_unique<ContentView>(state, viewState, languages, ContentView::Actions{}, std::function<bool()>{});
        content->resize(380, 580);
        content->show();
        content->setCurrentView(view);
        settle();
    }
    static void settle()
    {
        // Five passes of the event loop give deferred rebuilds time to land.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Checkable, visible and enabled buttons, in findChildren order; scenes built alike give the
    // same order, so index k matches twins across scenes.
    QList<QAbstractButton *> checkables() const
    {
        QList<QAbstractButton *> found;
        for (QAbstractButton *button : content->findChildren<QAbstractButton *>()) {
            if (button->isCheckable() && button->isVisibleTo(content.get()) && button->isEnabled())
                found << button;
        }
        return found;
    }
    // A snapshot with one line per visible widget (class name, accessible name and [on] if
    // checked), so two scenes compare as string lists.
    QStringList shown() const
    {
        settle();
        QStringList out;
        for (QWidget *w : content->findChildren<QWidget *>()) {
            if (!w->isVisibleTo(content.get()))
                continue;
            QString line = QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->accessibleName();
            if (auto *button = qobject_cast<QAbstractButton *>(w); button && button->isChecked())
                line += QStringLiteral(" [on]");
            out << line;
        }
        return out;
    }

    DazivState state;
    PopoverViewState viewState;
    LanguageManager languages;
    std::unique_ptr<ContentView> content;
};

} // namespace

void TestContentView::toggleDoesWhatAClickDoes_data()
{
    QTest::addColumn<View>("view");
    QTest::newRow("dashboard") << View::dashboard;
    QTest::newRow("commands") << View::commands;
    QTest::newRow("logs") << View::logs;
    QTest::newRow("timeline") << View::timeline;
}

// Every checkable control of a page does through a screen reader's Toggle
// what a click does: the same page afterwards, the same filter applied.
void TestContentView::toggleDoesWhatAClickDoes()
{
    QFETCH(View, view);
    // The count comes from a throwaway scene; each toggle below gets fresh scenes so earlier
    // toggles do not pile up.
    const qsizetype count = PageScene(view).checkables().size();
    for (qsizetype k = 0; k < count; ++k) {
        PageScene byReader(view);
        QAbstractButton *button = byReader.checkables().value(k);
        QVERIFY(button);
        const QString name = button->accessibleName();
        QAccessibleInterface *access = QAccessible::queryAccessibleInterface(button);
        QVERIFY2(access->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()), qPrintable(name));
        access->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        PageScene byClick(view);
        QAbstractButton *twin = byClick.checkables().value(k);
        QVERIFY(twin);
        // Clicks at most 8 pixels from the left edge, e.g. x = 8 on a 40-pixel button and x = 5 on
        // a 10-pixel one, vertically centred.
        QTest::mouseClick(twin, Qt::LeftButton, {}, QPoint(std::min(8, twin->width() / 2), twin->height() / 2));
        // The whole visible state must match, not just the pressed button's.
        QVERIFY2(byReader.shown() == byClick.shown(), qPrintable(name));
    }
}

ZORLA_TEST(TestContentView)
#include "tst_ContentView.moc"
