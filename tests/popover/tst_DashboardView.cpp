/*
 * Drives DashboardView over a real DazivState, with services loaded through loadNamedServices and
 * every action recorded by ActionLog. Store changes reach the view through signals, so most checks
 * wait with QTRY before reading the cards. The cardsMade count and each card's update count show
 * that a change rebuilds nothing it need not. The profile bar and menu, the PulseTicker shared by
 * pulsing status badges, the clocks, and the focus moving between the list and a service's page
 * are all driven through keys, mouse clicks and accessibility actions. Each test runs in a fresh
 * TestEnvironment.
 */
#include "DashboardFixtures.h"
#include "LogFixtures.h"
#include "common/DrawnText.h"
#include "common/LanguageTable.h"
#include "common/ListedNames.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/LanguageManager.h"
#include "l10n/TextLookup.h"
#include "popover/dashboard/DashboardView.h"
#include "popover/dashboard/DetailSections.h"
#include "popover/dashboard/ProfileMenu.h"
#include "popover/dashboard/PulseTicker.h"
#include "popover/dashboard/ServiceCardView.h"
#include "popover/dashboard/ServiceDetailView.h"
#include "popover/dashboard/ServiceListView.h"
#include "popover/dashboard/StatusBadge.h"
#include "widgets/InputConventions.h"
#include "widgets/PillButton.h"
#include "widgets/ToneLabel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QElapsedTimer>
#include <QPainter>
#include <QScopeGuard>
#include <QTest>

#include <numbers>

using RS = ServiceRunState;
using ES = EffectiveServiceState;

// The dashboard page over a real store: which cards it shows, that a change
// of one service touches one card, the profile bar and menu, the status
// badges' shared pulse and the way to a service's page and back.
class TestDashboardView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }
    void oneChangeUpdatesOneCard();
    void rowsFollowAddRemoveAndMove();
    void cardsFollowTheStoredOrder();
    void visibleServicesFollowTheProfile_data();
    void visibleServicesFollowTheProfile();
    void profileMenuItemsAndDots();
    void choosingAProfileAppliesItAndLeavesShowAll();
    void profileChosenByAReaderLeavesTheFocusOnItsButton();
    void stoppedServicesListAsTheLanguageDoes_data();
    void stoppedServicesListAsTheLanguageDoes();
    void emptyListShowsItsText();
    void badgeLooks_data();
    void badgeLooks();
    void oneTickerRunsOnlyForShownPulsingBadges();
    void cardOpensTheDetailPageAndBack();
    void clocksRunOnlyWhileShown();
    void keyboardAloneOpensAPageAndReturns();
    void theFocusGoesWithThePage();
    void pageShowsCommandFolderAndLinesAsWritten_data();
    void pageShowsCommandFolderAndLinesAsWritten();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

namespace {

// Reduced motion is off by default so badges pulse. The LAN host is a fixed address that is always
// present.
DashboardView::Options options(bool reduceMotion = false)
{
    DashboardView::Options o;
    o.reduceMotion = [reduceMotion] { return reduceMotion; };
    o.lanHost = [] { return std::optional<QString>(QStringLiteral("192.0.2.7")); };
    return o;
}

// Names in the list's card order, the form the order tests compare against.
QStringList cardNames(const DashboardView &view)
{
    QStringList names;
    for (ServiceCardView *card : view.list()->cards())
        names << card->status().config.name;
    return names;
}

EnvironmentProfile profile(const QString &name, const QList<QUuid> &ids)
{
    // Lists the given service ids in the given order, and the ids need not exist in the store.
    EnvironmentProfile p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.serviceIds = ids;
    return p;
}

// Shows `view` at the popover's size in the active window, where keys and
// the focus go.
bool showActive(QWidget &view)
{
    view.resize(380, 500);
    view.show();
    QApplication::setActiveWindow(&view);
    // Returns false if the window did not become active within the wait, which callers turn into a
    // failure with QVERIFY.
    return QTest::qWaitForWindowActive(&view);
}

} // namespace

void TestDashboardView::oneChangeUpdatesOneCard()
{
    DazivState state;
    // Thirty stopped services, so a change to one must be picked out among many cards.
    QList<RS> states(30, RS::stopped);
    const QList<QUuid> ids = loadNamedServices(state, states);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.resize(380, 500);
    view.show();
    QTRY_COMPARE(view.list()->cards().size(), 30);
    const QList<ServiceCardView *> before = view.list()->cards();
    // cardsMade counts every card the list has built, so 30 means one per service and none spare.
    const qint64 made = view.list()->cardsMade();
    QCOMPARE(made, 30);

    // A start goes through several steps; the card follows, the others are not touched.
    QHash<ServiceCardView *, qint64> updates;
    // Each card's update count before the change, to compare with the counts afterwards.
    for (ServiceCardView *card : before)
        updates.insert(card, card->updates());
    // Three store changes to service 7: starting, running with pid 4242, and marked as spawned by
    // us.
    state.runs().setRunState(ids.at(7), RS::starting);
    state.runs().setRunState(ids.at(7), RS::running, 4242);
    state.runs().markSpawnedByUs(ids.at(7));
    QTRY_COMPARE(view.list()->card(ids.at(7))->badge()->state(), ES::running);
    // The same card objects remain in the same order and none were made, so the change was applied
    // in place.
    QCOMPARE(view.list()->cards(), before);
    QCOMPARE(view.list()->cardsMade(), made);
    for (ServiceCardView *card : before) {
        if (card->serviceId() != ids.at(7))
            QCOMPARE(card->updates(), updates.value(card));
    }
    // The changed card updated exactly once more for the three store changes, counted once its
    // badge shows running.
    QCOMPARE(view.list()->card(ids.at(7))->updates(), updates.value(view.list()->card(ids.at(7))) + 1);
    // The count is running services over all services: 1 of 30 after the start.
    QCOMPARE(view.countText(), QStringLiteral("1/30"));
}

void TestDashboardView::rowsFollowAddRemoveAndMove()
{
    DazivState state;
    const QList<QUuid> ids = loadNamedServices(state, {RS::stopped, RS::stopped, RS::stopped});
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    QCOMPARE(cardNames(view), (QStringList{"svc 0", "svc 1", "svc 2"}));
    ServiceCardView *kept = view.list()->card(ids.at(2));

    ServiceConfig added;
    added.id = QUuid::createUuid();
    added.name = QStringLiteral("added");
    added.order = 3;
    state.config().services().append(added);
    // After the append and the removal the store lists svc 1, svc 2, added, and the move then puts
    // svc 2 first.
    state.config().services().remove(ids.at(0));
    state.config().services().move(1, 0); // "svc 2" before "svc 1"
    QTRY_COMPARE(cardNames(view), (QStringList{"svc 2", "svc 1", "added"}));
    // The card that survives is reused, not rebuilt.
    QCOMPARE(view.list()->card(ids.at(2)), kept);
    // Four cards made in all: the three first ones plus the added one. The move and the removal
    // make none.
    QCOMPARE(view.list()->cardsMade(), 4);
}

void TestDashboardView::cardsFollowTheStoredOrder()
{
    DazivState state;
    const QList<QUuid> ids = loadNamedServices(state, {RS::stopped, RS::stopped, RS::stopped});
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    // The order the store's sortedByOrder gives, which the cards must match exactly, ties
    // included.
    const auto paneOrder = [&state] {
        QStringList names;
        for (const ServiceConfig &config : state.config().services().sortedByOrder())
            names << config.name;
        return names;
    };
    // Added as the Add button's template is: order 0, at the end of the store's list.
    ServiceConfig added;
    added.id = QUuid::createUuid();
    added.name = QStringLiteral("added");
    added.order = 0;
    state.config().services().append(added);
    // Though appended last in the store's list, the order-0 service comes second, right after svc
    // 0.
    QTRY_COMPARE(cardNames(view), (QStringList{"svc 0", "added", "svc 1", "svc 2"}));
    QCOMPARE(cardNames(view), paneOrder());

    // An order changed in place (through the API) moves the card too.
    ServiceConfig first = *state.config().services().find(ids.at(0));
    first.order = 7;
    state.config().services().replace(first);
    // With order 7, svc 0 now sorts after the others.
    QTRY_COMPARE(cardNames(view), (QStringList{"added", "svc 1", "svc 2", "svc 0"}));
    QCOMPARE(cardNames(view), paneOrder());
    // Still four cards, because reordering reuses them.
    QCOMPARE(view.list()->cardsMade(), 4);
}

void TestDashboardView::visibleServicesFollowTheProfile_data()
{
    QTest::addColumn<QString>("active"); // "dev", "empty", "gone" or "" for none
    QTest::addColumn<bool>("showAll");
    QTest::addColumn<QStringList>("cards");
    QTest::addColumn<QString>("label");
    const QStringList all{"svc 0", "svc 1", "svc 2"};
    // The last column is both the profile button's label and its accessible name.
    QTest::newRow("no profile") << "" << false << all << "No Profile";
    // dev lists svc 2, an unknown id and svc 0. The cards keep store order and skip the unknown
    // id.
    QTest::newRow("profile keeps store order") << "dev" << false << QStringList{"svc 0", "svc 2"} << "dev";
    QTest::newRow("show all wins") << "dev" << true << all << "All Services";
    QTest::newRow("profile without services") << "empty" << false << QStringList{} << "empty";
    // An active id that names no profile falls back to every service and the No Profile label.
    QTest::newRow("unknown active id") << "gone" << false << all << "No Profile";
}

void TestDashboardView::visibleServicesFollowTheProfile()
{
    QFETCH(QString, active);
    QFETCH(bool, showAll);
    QFETCH(QStringList, cards);
    QFETCH(QString, label);
    DazivState state;
    const QList<QUuid> ids = loadNamedServices(state, {RS::running, RS::stopped, RS::running});
    // Listed in the other order: the store's order decides.
    const EnvironmentProfile dev = profile(QStringLiteral("dev"), {ids.at(2), QUuid::createUuid(), ids.at(0)});
    const EnvironmentProfile empty = profile(QStringLiteral("empty"), {});
    state.config().profiles().assign({dev, empty});
    // The active column picks dev, empty, a fresh id matching no profile, or leaves none set.
    if (active == QLatin1String("dev"))
        state.config().setActiveProfileId(dev.id);
    else if (active == QLatin1String("empty"))
        state.config().setActiveProfileId(empty.id);
    else if (active == QLatin1String("gone"))
        state.config().setActiveProfileId(QUuid::createUuid());
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    // Applied after the view is shown, so the cards must change on a live view.
    view.setShowAllServices(showAll);
    QTRY_COMPARE(cardNames(view), cards);
    QCOMPARE(view.profileLabel(), label);
    QCOMPARE(view.profileButton()->accessibleName(), label);
    // The count ignores the profile and show-all. Two of the three services run in every row, even
    // when no card shows.
    QCOMPARE(view.countText(), QStringLiteral("2/3"));
}

void TestDashboardView::profileMenuItemsAndDots()
{
    DazivState state;
    const QList<QUuid> ids = loadNamedServices(state, {RS::running, RS::starting, RS::error, RS::unknown});
    // The profile lists its services out of store order, so the dots below show which order wins.
    const EnvironmentProfile web = profile(QStringLiteral("web & api"), {ids.at(3), ids.at(0), ids.at(2), ids.at(1)});
    const EnvironmentProfile none = profile(QStringLiteral("none"), {});
    state.config().profiles().assign({web, none});
    state.config().setActiveProfileId(web.id);
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    view.setShowAllServices(true);
    // Emitting aboutToShow fills the menu's items as before opening, without showing it.
    Q_EMIT view.profileMenu()->aboutToShow();
    const QList<QAction *> items = view.profileMenu()->actions();
    QCOMPARE(items.size(), 4); // two profiles, a separator, show all
    // An ampersand in an action's text marks a shortcut in Qt, so a literal one is written
    // doubled.
    QCOMPARE(items.at(0)->text(), QStringLiteral("web && api"));
    QVERIFY(items.at(0)->isChecked());
    QVERIFY(!items.at(1)->isChecked());
    QVERIFY(items.at(2)->isSeparator());
    QCOMPARE(items.at(3)->text(), QStringLiteral("Show All Services"));
    // Show all is checked as well as the active profile, since it was turned on above.
    QVERIFY(items.at(3)->isChecked());
    // Dots in the store's order, one per member service, as run states.
    QCOMPARE(items.at(0)->data().toList(),
             (QVariantList{int(RS::running), int(RS::starting), int(RS::error), int(RS::unknown)}));
    // A profile with no services carries an empty dot list.
    QVERIFY(items.at(1)->data().toList().isEmpty());
    const QPalette light;
    // Dot colours pair stopping with starting and unknown with stopped, while running and error
    // differ.
    QCOMPARE(ProfileMenu::dotColor(RS::stopping, light), ProfileMenu::dotColor(RS::starting, light));
    QCOMPARE(ProfileMenu::dotColor(RS::unknown, light), ProfileMenu::dotColor(RS::stopped, light));
    QVERIFY(ProfileMenu::dotColor(RS::running, light) != ProfileMenu::dotColor(RS::error, light));
    // The menu is drawn with its dots without trouble.
    view.profileMenu()->popup(view.mapToGlobal(QPoint(0, 0)));
    // grab renders the open menu, and a null pixmap would mean it could not be drawn.
    QVERIFY(!view.profileMenu()->grab().isNull());
    view.profileMenu()->hide();
}

void TestDashboardView::choosingAProfileAppliesItAndLeavesShowAll()
{
    DazivState state;
    loadNamedServices(state, {RS::stopped});
    const EnvironmentProfile dev = profile(QStringLiteral("dev"), {});
    state.config().profiles().assign({dev});
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    // Show all is on before the choice, so the test can see the choice turn it off.
    view.setShowAllServices(true);
    Q_EMIT view.profileMenu()->aboutToShow();
    view.profileMenu()->actions().at(0)->trigger();
    // The choice goes out through the actions as profile followed by its id.
    QCOMPARE(log.calls, QStringList{QStringLiteral("profile ") + dev.id.toString()});
    QVERIFY(!view.showAllServices());
    // Choosing it again runs both steps again.
    Q_EMIT view.profileMenu()->aboutToShow();
    // Triggering the profile that is already active still logs a second call.
    view.profileMenu()->actions().at(0)->trigger();
    QCOMPARE(log.calls.size(), 2);
}

// A profile chosen through a screen reader's actions alone (Press on the
// profile button, then on the item), with nothing focused before, leaves
// the focus on the profile button, as the keys do.
void TestDashboardView::profileChosenByAReaderLeavesTheFocusOnItsButton()
{
    InputConventions::install(); // as the popover, the root view, does
    DazivState state;
    loadNamedServices(state, {RS::stopped});
    const EnvironmentProfile dev = profile(QStringLiteral("dev"), {});
    state.config().profiles().assign({dev});
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.resize(380, 580);
    view.show();
    view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    // Whatever focus activation gave is cleared, so the focus at the end can only come from
    // choosing the profile.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
    QVERIFY(!QApplication::focusWidget());
    QAccessibleInterface *button = QAccessible::queryAccessibleInterface(view.profileButton());
    QVERIFY(button && button->actionInterface());
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The menu's showing is waited for, since the press may open it after doAction returns.
    QTRY_VERIFY(view.profileMenu()->isVisible());
    QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(view.profileMenu());
    QVERIFY(menu && menu->childCount() > 0);
    // Child 0 of the menu's accessible tree is the first profile item.
    QAccessibleInterface *item = menu->child(0);
    QCOMPARE(item->text(QAccessible::Name), QStringLiteral("dev"));
    item->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(log.calls, QStringList{QStringLiteral("profile ") + dev.id.toString()});
    QTRY_VERIFY(!view.profileMenu()->isVisible());
    // The window's focus, which is the keyboard's while it is active (the
    // test's platform hands the activation about as a popup closes).
    QTRY_COMPARE(view.focusWidget(), static_cast<QWidget *>(view.profileButton()));
}

void TestDashboardView::stoppedServicesListAsTheLanguageDoes_data()
{
    // Fills the code and separator columns, one row per language ListedNames knows.
    ListedNames::addLanguages();
}

// The services a profile switch stops are told as the reader's language
// lists names, each whole.
void TestDashboardView::stoppedServicesListAsTheLanguageDoes()
{
    QFETCH(QString, code);
    QFETCH(QString, separator);
    const LanguageTable language(code);
    DazivState state;
    // Three running services, none of them in the empty profile, so choosing it stops every one.
    loadNamedServices(state, {RS::running, RS::running, RS::running});
    const EnvironmentProfile none = profile(QStringLiteral("none"), {});
    state.config().profiles().assign({none});
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    QVERIFY(showActive(view));
    view.profileButton()->setFocus(Qt::TabFocusReason);
    view.selectProfile(none.id);
    // The description is filled in after the switch, so it is waited for before it is read.
    QTRY_VERIFY(!view.profileButton()->accessibleDescription().isEmpty());
    const QString told = view.profileButton()->accessibleDescription();
    // Passes only if each name appears whole, joined as the language's separator says. On failure
    // the message shows the text that was told.
    QVERIFY2(ListedNames::listed(told, separator, {QStringLiteral("svc 0"), QStringLiteral("svc 1"), QStringLiteral("svc 2")}),
             qPrintable(told));
}

void TestDashboardView::emptyListShowsItsText()
{
    DazivState state;
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    QVERIFY(view.list()->emptyText()->isVisible());
    QCOMPARE(view.list()->emptyText()->text(), QStringLiteral("No services in this profile"));
    // Zero running of zero services.
    QCOMPARE(view.countText(), QStringLiteral("0/0"));
    // An empty store counts as allRunning.
    QCOMPARE(view.profileButton()->overall(), OverallState::allRunning);

    AttachedProcess process;
    process.id = QUuid::createUuid();
    // The test's own pid, so the attached card finds its process running.
    process.pid = qint32(QCoreApplication::applicationPid());
    process.name = QStringLiteral("/usr/bin/node");
    process.attachedAt = QDateTime::currentDateTimeUtc();
    state.runs().attachedProcesses().append(process);
    // An attached process alone is enough to hide the empty text.
    QTRY_VERIFY(!view.list()->emptyText()->isVisible());
    QCOMPARE(view.list()->attachedCards().size(), 1);
}

void TestDashboardView::badgeLooks_data()
{
    QTest::addColumn<EffectiveServiceState>("state");
    // ring is true only for the states that pulse, which are checking and stopping among these
    // rows.
    QTest::addColumn<bool>("ring");
    QTest::addColumn<QString>("name");
    QTest::newRow("running") << ES::running << false << "Running";
    QTest::newRow("degraded") << ES::degraded << false << "Degraded";
    QTest::newRow("checking") << ES::checking << true << "Checking";
    QTest::newRow("stopping") << ES::stopping << true << "Stopping";
    QTest::newRow("stopped") << ES::stopped << false << "Stopped";
    QTest::newRow("error") << ES::error << false << "Error";
}

void TestDashboardView::badgeLooks()
{
    QFETCH(EffectiveServiceState, state);
    QFETCH(bool, ring);
    QFETCH(QString, name);
    PulseTicker ticker;
    bool reduce = true;
    // The badge reads reduced motion through the lambda. reduce stays true, so no ring animates.
    StatusBadge badge(ticker, [&reduce] { return reduce; });
    badge.setState(state);
    badge.show();
    QCOMPARE(badge.hasRing(), ring);
    QCOMPARE(badge.accessibleName(), name);
    // Reduced motion: a still ring at 0.35, and no clock.
    QCOMPARE(badge.ringOpacity(), ring ? 0.35 : 0.0);
    QVERIFY(!ticker.isRunning());
    const QPalette palette = badge.palette();
    // A stopped badge uses the palette's secondary colour.
    if (state == ES::stopped)
        QCOMPARE(stateColor(state, palette), SystemColors::secondary(palette));
    // Its pixels: the dot, and the ring at its opacity in the state's colour.
    QImage expected(badge.size(), QImage::Format_ARGB32_Premultiplied);
    // The reference is painted over the palette's window colour and compared with the grabbed
    // badge.
    expected.fill(palette.color(QPalette::Window));
    {
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = stateColor(state, palette);
        const QPointF centre(badge.width() / 2.0, badge.height() / 2.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(centre, 5, 5);
        QColor ringColor = color;
        ringColor.setAlphaF(ring ? 0.35 : 0);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ringColor, 2));
        // The ring is a 2 px stroke on a 7.5 radius, so it covers 6.5 to 8.5 from the centre. At
        // alpha 0 it leaves the background untouched.
        painter.drawEllipse(centre, 7.5, 7.5);
    }
    // Converted to the reference's format so the pixel values compare directly.
    const QImage drawn = badge.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(drawn.size(), expected.size());
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb a = drawn.pixel(x, y), b = expected.pixel(x, y);
            // Each colour channel may differ by 2 to absorb antialiasing. The message gives the
            // pixel and both values in hex.
            QVERIFY2(qAbs(qRed(a) - qRed(b)) <= 2 && qAbs(qGreen(a) - qGreen(b)) <= 2 && qAbs(qBlue(a) - qBlue(b)) <= 2,
                     qPrintable(QStringLiteral("(%1, %2): %3 against %4").arg(x).arg(y).arg(a, 8, 16).arg(b, 8, 16)));
        }
    // The wave: 0.3 at the trough, 1.0 at the crest, 1.6 s a cycle.
    QCOMPARE(qRound(PulseTicker::opacityAt(-0.4) * 1000), 300);
    // -0.4 s and 0.4 s are half a 1.6 s cycle apart, giving the 0.3 trough and the 1.0 crest.
    QCOMPARE(qRound(PulseTicker::opacityAt(0.4) * 1000), 1000);
    // 2.0 s is 0.4 s plus one whole 1.6 s cycle, so it must read as the crest again.
    QCOMPARE(qRound(PulseTicker::opacityAt(2.0) * 1000), qRound(PulseTicker::opacityAt(0.4) * 1000));
}

void TestDashboardView::oneTickerRunsOnlyForShownPulsingBadges()
{
    DazivState state;
    // Two starting services pulse and the running one does not, so the ticker holds two members.
    const QList<QUuid> ids = loadNamedServices(state, {RS::starting, RS::starting, RS::running});
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    PulseTicker *ticker = view.ticker();
    QTRY_COMPARE(ticker->members(), 2);
    QVERIFY(ticker->isRunning());
    // Two pulsing badges share one phase: read one after the other, they
    // differ by no more than the wave moves in the time between the readings
    // (its steepest slope, 0.35 × π / 0.8 a second, halved for the ring).
    QElapsedTimer between;
    between.start();
    const double first = view.list()->card(ids.at(0))->badge()->ringOpacity();
    const double second = view.list()->card(ids.at(1))->badge()->ringOpacity();
    const double seconds = double(between.nsecsElapsed()) / 1e9 + 0.002; // and the clock's millisecond steps
    // An amplitude of 0.35 (half of 1.0 minus 0.3) over a 1.6 s cycle gives a top slope of 0.35 ×
    // 2π / 1.6. Halved, that is about 0.687 a second, so the 2 ms allowance alone permits a gap of
    // about 0.0014.
    QVERIFY2(qAbs(first - second) <= 0.5 * 0.35 * std::numbers::pi / 0.8 * seconds,
             qPrintable(QStringLiteral("%1 against %2 after %3 s").arg(first).arg(second).arg(seconds)));
    // Once running, the first badge stops pulsing and leaves the ticker.
    state.runs().setRunState(ids.at(0), RS::running);
    QTRY_COMPARE(ticker->members(), 1);
    view.hide();
    // Hiding the view takes every badge out and stops the ticker. Showing it again brings back
    // only the service still starting.
    QCOMPARE(ticker->members(), 0);
    QVERIFY(!ticker->isRunning());
    view.show();
    QCOMPARE(ticker->members(), 1);

    // Under reduced motion nothing ticks.
    DashboardView still(state, log.actions(), options(true));
    still.show();
    QCOMPARE(still.ticker()->members(), 0);
    QVERIFY(!still.ticker()->isRunning());
}

void TestDashboardView::cardOpensTheDetailPageAndBack()
{
    DazivState state;
    const QList<QUuid> ids = loadNamedServices(state, {RS::stopped, RS::running});
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.show();
    ServiceCardView *card = view.list()->card(ids.at(1));
    // Pressed through its accessible action, as a screen reader does.
    QAccessibleInterface *access = QAccessible::queryAccessibleInterface(card);
    QVERIFY(access && access->actionInterface());
    QCOMPARE(access->text(QAccessible::Name), QStringLiteral("svc 1"));
    // The card opens its page through the accessible Press action alone.
    access->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_VERIFY(view.isShowingDetail());
    QCOMPARE(view.selectedServiceId(), std::optional<QUuid>(ids.at(1)));
    QCOMPARE(view.detail()->serviceId(), ids.at(1));
    view.detail()->backButton()->click();
    QVERIFY(!view.isShowingDetail());
    // Going back clears the selection.
    QVERIFY(!view.selectedServiceId());

    // Removed while its page shows: the list comes back.
    QTest::keyClick(view.list()->card(ids.at(0)), Qt::Key_Return);
    QVERIFY(view.isShowingDetail());
    state.config().services().remove(ids.at(0));
    // The removal arrives through the store, so the return to the list is waited for.
    QTRY_VERIFY(!view.isShowingDetail());
}

void TestDashboardView::clocksRunOnlyWhileShown()
{
    DazivState state;
    const QList<QUuid> ids = loadNamedServices(state, {RS::running});
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    // No clock runs before the view is first shown.
    QVERIFY(!view.isClockRunning());
    view.show();
    QVERIFY(view.list()->isClockRunning());
    // Opening a page hands the ticking from the list's clock to the page's clock.
    view.selectService(ids.at(0));
    QVERIFY(!view.list()->isClockRunning());
    QVERIFY(view.detail()->isClockRunning());
    view.hide();
    QVERIFY(!view.isClockRunning());
    // While hidden, neither clock nor the badges' ticker runs.
    QVERIFY(!view.ticker()->isRunning());
}

void TestDashboardView::keyboardAloneOpensAPageAndReturns()
{
    DazivState state;
    const QList<QUuid> ids = loadNamedServices(state, {RS::stopped, RS::stopped});
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    QVERIFY(showActive(view));
    // Starts from the profile button with a Tab reason, as a keyboard user arriving would.
    view.profileButton()->setFocus(Qt::TabFocusReason);
    // Tab reaches the first card, then its Start button, then the next card.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), view.list()->card(ids.at(0)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The card's Start button follows it in the Tab order and is named after the service.
    QCOMPARE(QApplication::focusWidget()->accessibleName(), QStringLiteral("Start svc 0"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    // Space on the button starts the service through the actions.
    QCOMPARE(log.calls, QStringList{"start " + ids.at(0).toString()});
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), view.list()->card(ids.at(1)));
    // Return opens the page; the focus waits on the way back, Space takes it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(view.isShowingDetail());
    // Opening the page gives its back button the focus.
    QCOMPARE(QApplication::focusWidget(), view.detail()->backButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY(!view.isShowingDetail());
    // Going back puts the focus on the card that opened the page.
    QCOMPARE(QApplication::focusWidget(), view.list()->card(ids.at(1)));
}

// Opened by a click, the page gives its way back the focus, and the way
// back gives it to the card opened, or to the first card when that one went.
void TestDashboardView::theFocusGoesWithThePage()
{
    DazivState state;
    const QList<QUuid> ids = loadNamedServices(state, {RS::stopped, RS::stopped});
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    QVERIFY(showActive(view));
    ServiceCardView *second = view.list()->card(ids.at(1));
    // A click, not a key, opens the page here. It lands 6 px from the card's top, in the middle.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(second->width() / 2, 6));
    QVERIFY(view.isShowingDetail());
    QCOMPARE(QApplication::focusWidget(), view.detail()->backButton());
    QTest::mouseClick(view.detail()->backButton(), Qt::LeftButton);
    QVERIFY(!view.isShowingDetail());
    QCOMPARE(QApplication::focusWidget(), second);

    // The opened service goes while its page shows.
    QTest::keyClick(view.list()->card(ids.at(0)), Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), view.detail()->backButton());
    // Removing the first service leaves the second card first in the list, and the focus lands on
    // it.
    state.config().services().remove(ids.at(0));
    QTRY_VERIFY(!view.isShowingDetail());
    QCOMPARE(QApplication::focusWidget(), second);
}

void TestDashboardView::pageShowsCommandFolderAndLinesAsWritten_data()
{
    // Each row sets a layout direction and a language. The rtl row pairs English text with a
    // right-to-left layout.
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<QString>("language");
    QTest::newRow("ltr") << Qt::LeftToRight << QStringLiteral("en");
    QTest::newRow("rtl") << Qt::RightToLeft << QStringLiteral("en");
    QTest::newRow("ar") << Qt::RightToLeft << QStringLiteral("ar");
    QTest::newRow("he") << Qt::RightToLeft << QStringLiteral("he");
}

// A service's page shows its command, its folder and its last log lines as
// written, from the left, in every language: nothing of them moves in a
// right-to-left page.
void TestDashboardView::pageShowsCommandFolderAndLinesAsWritten()
{
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QString, language);
    QGuiApplication::setLayoutDirection(direction);
    const std::shared_ptr<const LocalizationTable> table = Localization::currentTable();
    Localization::installTable(LanguageManager::bundle(language));
    // The guard restores left-to-right and the earlier table even when a failed check returns
    // early from the test.
    const auto restore = qScopeGuard([table] {
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
        Localization::installTable(table);
    });
    DazivState state;
    const QList<QUuid> ids = loadNamedServices(state, {RS::stopped});
    ServiceConfig config = *state.config().services().find(ids.at(0));
    // Parentheses, dashes and a trailing slash are characters a right-to-left layout could move,
    // so they show whether the text stays as written.
    config.startCommand = QStringLiteral("npm run dev -- --port=3000 (watch)");
    config.workingDirectory = QStringLiteral("/srv/app/web (old)/");
    config.healthCheckEnabled = true;
    config.healthCheckURL = QStringLiteral("http://127.0.0.1:54011/");
    state.config().services().replace(config);
    const QString message = QStringLiteral("[14/Dec/2026:10:00:00] \"GET /api/\" 200");
    // A single info line, so the preview shows exactly one entry.
    state.logs().appendLogEntry(makeEntry(ids.at(0), message, LogLevel::info));
    ActionLog log;
    DashboardView view(state, log.actions(), options());
    view.resize(380, 700);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::keyClick(view.list()->card(ids.at(0)), Qt::Key_Return);
    QVERIFY(view.isShowingDetail());
    // Lets pending events run before the drawn text is read.
    QCoreApplication::processEvents();
    // Finds a detail child by object name and returns its drawn text in left-to-right order. A
    // missing child gives (none), so it fails the comparison visibly.
    const auto read = [&view](const char *name) {
        auto *widget = view.detail()->findChild<QWidget *>(QLatin1String(name));
        return widget ? DrawnText::leftToRight(DrawnText::of(widget)) : QStringLiteral("(none)");
    };
    QCOMPARE(read("detail-start-command"), config.startCommand);
    QCOMPARE(read("detail-folder"), config.workingDirectory);
    // The address the health checks probe, whole inside the sentence.
    QString health = read("health-address");
    // Both characters are removed before the search, so only the address's own text must match.
    health.remove(QChar(0x2066)).remove(QChar(0x2069));
    QVERIFY2(health.contains(*config.healthCheckURL), qPrintable(health));
    // The line's time at the left, the line after it.
    LogPreviewSection *preview = view.detail()->logPreview();
    QCOMPARE(preview->shown().size(), 1);
    // The expected time is formatted with the same formatter the log uses, from the shown entry's
    // timestamp.
    const QString time = LogEntry::timeFormatter().string(preview->shown().at(0).timestamp);
    const QList<DrawnText::Run> runs = DrawnText::of(preview);
    // Read left to right, the time and the message must appear joined, in that order.
    QVERIFY2(DrawnText::leftToRight(runs).contains(time + message), qPrintable(DrawnText::leftToRight(runs)));
    // The time's box must end left of where the message's box begins, whatever the direction and
    // language.
    QVERIFY(DrawnText::boxOf(runs, time).right() < DrawnText::boxOf(runs, message).left());
}

ZORLA_TEST(TestDashboardView)
#include "tst_DashboardView.moc"
