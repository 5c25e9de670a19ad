#include "DashboardFixtures.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/SentenceText.h"
#include "l10n/TextLookup.h"
#include "popover/ActionButton.h"
#include "popover/dashboard/DashboardView.h"
#include "popover/dashboard/DiagnosticBanner.h"
#include "popover/dashboard/ServiceCardView.h"
#include "popover/dashboard/ServiceDetailView.h"
#include "popover/dashboard/ServiceListView.h"
#include "popover/dashboard/StatusBadge.h"
#include "widgets/FocusInView.h"
#include "widgets/InertControl.h"
#include "widgets/PillButton.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>

using RS = ServiceRunState;

// Where the keyboard's focus goes when a service's Start and Stop swap, on
// its card and on its page, and what the controls it may land on say: the
// user's own Start, Stop or Restart takes the focus along; a change nobody
// asked for leaves it in place.
class TestRunButtonFocus : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }
    void unaskedChangeLeavesTheFocus_data();
    void unaskedChangeLeavesTheFocus();
    void ownRequestTakesTheFocusAlong_data();
    void ownRequestTakesTheFocusAlong();
    void restartMovesTheFocusOnce();
    void pageControlsTellTheState_data();
    void pageControlsTellTheState();
    void whyItFailedIsToldWhereTheFocusLands_data();
    void whyItFailedIsToldWhereTheFocusLands();
    void bannerButtonHandsTheFocusToTheCard_data();
    void bannerButtonHandsTheFocusToTheCard();
    void pageRestartKeepsTheFocusOnRestart_data();
    void pageRestartKeepsTheFocusOnRestart();
    void pageKeepsTheFocusedRestartInView();
    void leaderEndedIsToldWhereTheFocusStays_data();
    void leaderEndedIsToldWhereTheFocusStays();
    void wayBackFollowsTheState_data();
    void wayBackFollowsTheState();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

namespace {

// The dashboard with one service in `run`, shown at the popover's size in
// an active window, on the service's card or, with `page`, its page.
struct Dashboard {
    DazivState state;
    ActionLog log;
    QUuid id;
    std::unique_ptr<DashboardView> view;

    Dashboard(RS run, bool page)
    {
        InertControl::install(); // as the popover, the root view, does
        id = loadNamedServices(state, {run}).at(0);
        DashboardView::Options options;
        options.reduceMotion = [] { return true; };
        options.lanHost = [] { return std::optional<QString>(); };
        view = std::make_unique<DashboardView>(state, log.actions(), options);
        view->resize(380, 580);
        view->show();
        view->activateWindow();
        if (page)
            view->selectService(id);
    }

    bool ready() { return QTest::qWaitForWindowActive(view.get()); }
    ServiceCardView *card() const { return view->list()->card(id); }

    // The run button with this symbol where it shows, on the page or the card.
    ActionButton *button(bool page, const QString &symbol) const
    {
        const QList<ActionButton *> shown = page ? view->detail()->visibleButtons() : card()->visibleButtons();
        for (ActionButton *button : shown) {
            if (button->symbol() == symbol)
                return button;
        }
        return nullptr;
    }

    // Where the focus stays when the control that had it goes: the card,
    // or the page's way back.
    QWidget *stay(bool page) const
    {
        return page ? static_cast<QWidget *>(view->detail()->backButton()) : card();
    }

    // Gives `symbol` the keyboard's focus as a Tab does.
    bool focus(bool page, const QString &symbol) const
    {
        ActionButton *target = button(page, symbol);
        if (!target)
            return false;
        target->setFocus(Qt::TabFocusReason);
        return QTest::qWaitFor([target] { return QApplication::focusWidget() == target; });
    }
};

// The focus widgets from now on, one entry per change.
class FocusTrail : public QObject
{
public:
    FocusTrail()
    {
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { m_trail.append(now); });
    }
    const QList<QWidget *> &trail() const { return m_trail; }

private:
    QList<QWidget *> m_trail;
};

QString symbolOf(const QWidget *widget)
{
    const auto *button = qobject_cast<const ActionButton *>(widget);
    return button ? button->symbol() : widget ? widget->objectName() : QStringLiteral("nothing");
}

DiagnosticResult startFailure(const QUuid &serviceId)
{
    DiagnosticResult d;
    d.id = QUuid::createUuid();
    d.serviceId = serviceId;
    d.timestamp = QDateTime::currentDateTimeUtc();
    d.summary = QStringLiteral("The service failed to start: The start command ended with status 3.");
    d.suggestedFix = QStringLiteral("Check the start command.");
    d.severity = DiagnosticSeverity::error;
    d.event = DiagnosticEvent::startFailed;
    return d;
}

} // namespace

void TestRunButtonFocus::unaskedChangeLeavesTheFocus_data()
{
    QTest::addColumn<bool>("page");
    QTest::addColumn<ServiceRunState>("from");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<ServiceRunState>("to");
    QTest::newRow("card, a process comes to the port") << false << RS::stopped << "play.fill" << RS::running;
    QTest::newRow("card, the service ends") << false << RS::running << "stop.fill" << RS::stopped;
    QTest::newRow("card, the service fails") << false << RS::starting << "arrow.clockwise" << RS::error;
    QTest::newRow("page, a process comes to the port") << true << RS::stopped << "play.fill" << RS::running;
    QTest::newRow("page, the service ends") << true << RS::running << "stop.fill" << RS::stopped;
    QTest::newRow("page, the service fails") << true << RS::starting << "arrow.clockwise" << RS::error;
}

// A state change nobody asked for here swaps Start and Stop: the focus
// stays on the card (the page's way back), not on the control that took
// the focused one's place, where a key meant for Start would stop what
// came; the control it stays on says the new state.
void TestRunButtonFocus::unaskedChangeLeavesTheFocus()
{
    QFETCH(bool, page);
    QFETCH(ServiceRunState, from);
    QFETCH(QString, focused);
    QFETCH(ServiceRunState, to);
    Dashboard d(from, page);
    QVERIFY(d.ready());
    QVERIFY(d.focus(page, focused));
    d.state.runs().setRunState(d.id, to);
    QWidget *stay = d.stay(page);
    QTRY_VERIFY2(QApplication::focusWidget() == stay, qPrintable(symbolOf(QApplication::focusWidget())));
    const QString state = localizedLabel(d.state.runs().serviceStatus(d.id)->effectiveState());
    QVERIFY2(stay->accessibleDescription().startsWith(state), qPrintable(stay->accessibleDescription()));
    QVERIFY(d.log.calls.isEmpty());
}

void TestRunButtonFocus::ownRequestTakesTheFocusAlong_data()
{
    QTest::addColumn<bool>("page");
    QTest::addColumn<ServiceRunState>("from");
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<ServiceRunState>("to");
    QTest::addColumn<QString>("heir");
    QTest::newRow("card's Start") << false << RS::stopped << "play.fill" << RS::starting << "stop.fill";
    QTest::newRow("card's Stop") << false << RS::running << "stop.fill" << RS::stopping << "play.fill";
    QTest::newRow("page's Start") << true << RS::stopped << "play.fill" << RS::starting << "stop.fill";
    QTest::newRow("page's Stop") << true << RS::running << "stop.fill" << RS::stopping << "play.fill";
}

// The user's own Start or Stop, pressed by Space, swaps them: the focus
// goes to the control in the pressed one's place, and only for that change:
// the next one, nobody's request, leaves it.
void TestRunButtonFocus::ownRequestTakesTheFocusAlong()
{
    QFETCH(bool, page);
    QFETCH(ServiceRunState, from);
    QFETCH(QString, pressed);
    QFETCH(ServiceRunState, to);
    QFETCH(QString, heir);
    Dashboard d(from, page);
    QVERIFY(d.ready());
    QVERIFY(d.focus(page, pressed));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(d.log.calls.size(), 1);
    // The runtime answers the request with the state it leads to.
    d.state.runs().setRunState(d.id, to);
    QTRY_COMPARE(symbolOf(QApplication::focusWidget()), heir);

    // A later swap nobody asked for (the service came back up or ended).
    d.state.runs().setRunState(d.id, from);
    QTRY_VERIFY2(QApplication::focusWidget() == d.stay(page), qPrintable(symbolOf(QApplication::focusWidget())));
}

// A Restart on the card passes through stopping and stopped on its way back
// up: the focus leaves the Restart pressed once, for the card, and stays
// there, never on the Start that shows meanwhile. (On the page Restart
// keeps it: pageRestartKeepsTheFocusOnRestart.)
void TestRunButtonFocus::restartMovesTheFocusOnce()
{
    Dashboard d(RS::running, false);
    QVERIFY(d.ready());
    QVERIFY(d.focus(false, QStringLiteral("arrow.clockwise")));
    FocusTrail trail;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(d.log.calls, QStringList{QStringLiteral("restart ") + d.id.toString()});
    for (const RS step : {RS::stopping, RS::stopped, RS::starting, RS::running}) {
        d.state.runs().setRunState(d.id, step);
        QTRY_COMPARE(d.button(false, QStringLiteral("play.fill")) == nullptr, isRunningOrStarting(step));
    }
    QStringList moves;
    for (QWidget *widget : trail.trail())
        moves << symbolOf(widget);
    QVERIFY2(trail.trail() == QList<QWidget *>{d.stay(false)}, qPrintable(moves.join(QStringLiteral(", "))));
}

void TestRunButtonFocus::pageControlsTellTheState_data()
{
    QTest::addColumn<ServiceRunState>("run");
    QTest::newRow("stopped") << RS::stopped;
    QTest::newRow("starting") << RS::starting;
    QTest::newRow("running") << RS::running;
    QTest::newRow("error") << RS::error;
}

// The page's run buttons are described by the state, as the card's are.
void TestRunButtonFocus::pageControlsTellTheState()
{
    QFETCH(ServiceRunState, run);
    Dashboard d(run, true);
    QVERIFY(d.ready());
    const QString state = localizedLabel(d.state.runs().serviceStatus(d.id)->effectiveState());
    QTRY_VERIFY(!d.view->detail()->visibleButtons().isEmpty());
    const QStringList runButtons{QStringLiteral("play.fill"), QStringLiteral("stop.fill"), QStringLiteral("arrow.clockwise")};
    int described = 0;
    for (ActionButton *button : d.view->detail()->visibleButtons()) {
        if (!runButtons.contains(button->symbol()))
            continue;
        ++described;
        QVERIFY2(button->accessibleDescription().startsWith(state),
                 qPrintable(button->symbol() + QStringLiteral(": ") + button->accessibleDescription()));
        // And as the card's.
        ActionButton *onCard = d.button(false, button->symbol());
        QVERIFY(onCard);
        QCOMPARE(button->accessibleDescription(), onCard->accessibleDescription());
    }
    QCOMPARE(described, isRunningOrStarting(run) ? 2 : 1);
}

void TestRunButtonFocus::whyItFailedIsToldWhereTheFocusLands_data()
{
    QTest::addColumn<bool>("page");
    QTest::newRow("card") << false;
    QTest::newRow("page") << true;
}

// A start that fails, its diagnosis and state coming together: the focus
// that was on Stop lands where it stays, and the banner's sentence is told
// there, right after the state, and once as the keyboard passes: on the card,
// not again on its Start; on the page, which shows no banner, on its Start
// too. The sentence says the failure once, not in the title and again in
// the runtime's own summary.
void TestRunButtonFocus::whyItFailedIsToldWhereTheFocusLands()
{
    QFETCH(bool, page);
    Dashboard d(RS::starting, page);
    QVERIFY(d.ready());
    QVERIFY(d.focus(page, QStringLiteral("stop.fill")));
    const DiagnosticResult failure = startFailure(d.id);
    d.state.runs().setRunState(d.id, RS::error);
    d.state.runs().setDiagnosis(d.id, failure);
    const QString sentence = DiagnosticBanner::sentence(failure);
    QCOMPARE(sentence, failure.summary + QLatin1Char(' ') + *failure.suggestedFix);
    // A cause the lines showed is a phrase under the title, which says then
    // what happened.
    DiagnosticResult found = failure;
    found.summary = QStringLiteral("A module could not be found");
    found.rootCause = QStringLiteral("A package the service imports is not installed.");
    QVERIFY2(DiagnosticBanner::sentence(found).startsWith(localized(QStringLiteral("diagnostic.startFailed")) + QStringLiteral(": ")
                                                          + found.summary),
             qPrintable(DiagnosticBanner::sentence(found)));

    // The state and the sentence read as two sentences.
    const QString state = localizedLabel(EffectiveServiceState::error);
    const QString told = state + QStringLiteral(". ") + sentence;
    QWidget *stay = d.stay(page);
    QTRY_COMPARE(QApplication::focusWidget(), stay);
    QTRY_VERIFY2(stay->accessibleDescription().startsWith(told), qPrintable(stay->accessibleDescription()));
    QTRY_VERIFY(d.button(page, QStringLiteral("play.fill")));
    ActionButton *start = d.button(page, QStringLiteral("play.fill"));
    if (page)
        QCOMPARE(start->accessibleDescription(), told);
    // On the card, back from the page: told by the card, not again by Start.
    if (page)
        d.view->selectService(std::nullopt);
    QTRY_VERIFY(d.button(false, QStringLiteral("play.fill")));
    QTRY_VERIFY2(d.card()->accessibleDescription().startsWith(told), qPrintable(d.card()->accessibleDescription()));
    QCOMPARE(d.card()->accessibleDescription().count(failure.summary), 1);
    QCOMPARE(d.button(false, QStringLiteral("play.fill"))->accessibleDescription(), state);
}

void TestRunButtonFocus::bannerButtonHandsTheFocusToTheCard_data()
{
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<ServiceRunState>("outcome");
    QTest::newRow("Retry, and it is up") << "diagnostic-retry" << RS::running;
    QTest::newRow("Retry, and it fails again") << "diagnostic-retry" << RS::error;
    QTest::newRow("Dismiss") << "diagnostic-dismiss" << RS::error;
}

// Retry or Dismiss, pressed by Space, takes the banner away with the
// button: the focus goes to the card, and only there, which tells what
// became of the service from then on.
void TestRunButtonFocus::bannerButtonHandsTheFocusToTheCard()
{
    QFETCH(QString, pressed);
    QFETCH(ServiceRunState, outcome);
    Dashboard d(RS::error, false);
    QVERIFY(d.ready());
    d.state.runs().setDiagnosis(d.id, startFailure(d.id));
    QTRY_VERIFY(d.card()->banner());
    auto *button = d.card()->banner()->findChild<QAbstractButton *>(pressed);
    QVERIFY(button);
    button->setFocus(Qt::TabFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), button);
    FocusTrail trail;
    QTest::keyClick(button, Qt::Key_Space);
    const bool retried = pressed == QLatin1String("diagnostic-retry");
    QCOMPARE(d.log.calls, retried ? QStringList{QStringLiteral("start ") + d.id.toString()} : QStringList());
    // The runtime takes the start up at once.
    if (retried)
        d.state.runs().setRunState(d.id, RS::starting);
    QTRY_VERIFY(!d.card()->banner());
    QTRY_VERIFY2(QApplication::focusWidget() == d.card(), qPrintable(symbolOf(QApplication::focusWidget())));
    QVERIFY2(trail.trail() == QList<QWidget *>{d.card()}, qPrintable(QString::number(trail.trail().size())));
    const auto says = [&](EffectiveServiceState state) {
        return d.card()->accessibleDescription().startsWith(localizedLabel(state));
    };
    QVERIFY2(says(retried ? EffectiveServiceState::checking : EffectiveServiceState::error),
             qPrintable(d.card()->accessibleDescription()));
    if (!retried)
        return;

    // What the start came to is told on the card the focus is on.
    DiagnosticResult again = startFailure(d.id);
    again.summary = QStringLiteral("The service failed to start: The start command ended with status 4.");
    d.state.runs().setRunState(d.id, outcome);
    if (outcome == RS::error)
        d.state.runs().setDiagnosis(d.id, again);
    QTRY_VERIFY2(says(outcome == RS::error ? EffectiveServiceState::error : EffectiveServiceState::running),
                 qPrintable(d.card()->accessibleDescription()));
    if (outcome == RS::error)
        QTRY_VERIFY2(d.card()->accessibleDescription().contains(again.summary), qPrintable(d.card()->accessibleDescription()));
    QCOMPARE(QApplication::focusWidget(), d.card());
    QCOMPARE(trail.trail().size(), 1);
}

void TestRunButtonFocus::pageRestartKeepsTheFocusOnRestart_data()
{
    QTest::addColumn<QString>("end");
    QTest::newRow("up again") << "up";
    QTest::newRow("fails on its way up") << "fails";
    QTest::newRow("a stop calls it off") << "stopped";
}

// Restart on a service's page, pressed by Space, keeps the focus where it
// is: Restart stays, unable to act and saying why, while the service passes
// through stopped on its way back up, and acts again once it runs. A start
// that fails hands the focus to Start, which says why; a stop that called
// the restart off, to the way back, which says the state.
void TestRunButtonFocus::pageRestartKeepsTheFocusOnRestart()
{
    QFETCH(QString, end);
    Dashboard d(RS::running, true);
    QVERIFY(d.ready());
    QVERIFY(d.focus(true, QStringLiteral("arrow.clockwise")));
    ActionButton *restart = d.button(true, QStringLiteral("arrow.clockwise"));
    FocusTrail trail;
    QTest::keyClick(restart, Qt::Key_Space);
    QCOMPARE(d.log.calls, QStringList{QStringLiteral("restart ") + d.id.toString()});
    const QString underWay = localized(QStringLiteral("serviceManager.alreadyRestarting"));
    const auto keptInPlace = [&] {
        return d.button(true, QStringLiteral("arrow.clockwise")) == restart && InertControl::reason(restart) == underWay
            && QApplication::focusWidget() == restart && !d.button(true, QStringLiteral("play.fill"));
    };
    const auto shows = [&](EffectiveServiceState state) { return d.view->detail()->statusLabel()->state() == state; };
    d.state.runs().setRunState(d.id, RS::stopping);
    QTRY_VERIFY(shows(EffectiveServiceState::stopping));
    QVERIFY2(keptInPlace(), qPrintable(symbolOf(QApplication::focusWidget()) + QStringLiteral(": ") + InertControl::reason(restart)));
    if (end == QLatin1String("stopped")) {
        d.state.runs().setRunState(d.id, RS::stopped);
        QTRY_VERIFY(QApplication::focusWidget() == d.stay(true));
        QVERIFY2(d.stay(true)->accessibleDescription().startsWith(localizedLabel(EffectiveServiceState::stopped)),
                 qPrintable(d.stay(true)->accessibleDescription()));
        QVERIFY(trail.trail() == QList<QWidget *>{d.stay(true)});
        return;
    }
    // The stop ends and the restart's start is asked for in one go.
    d.state.runs().setRunState(d.id, RS::stopped);
    d.state.runs().setRunState(d.id, RS::starting);
    QTRY_VERIFY(shows(EffectiveServiceState::checking));
    QVERIFY(keptInPlace());
    if (end == QLatin1String("up")) {
        d.state.runs().setRunState(d.id, RS::running);
        QTRY_VERIFY(!InertControl::isInert(restart));
        QCOMPARE(QApplication::focusWidget(), restart);
        QCOMPARE(restart->accessibleDescription(), localizedLabel(EffectiveServiceState::running));
        QVERIFY(trail.trail().isEmpty());
        return;
    }
    const DiagnosticResult failure = startFailure(d.id);
    d.state.runs().setRunState(d.id, RS::error);
    d.state.runs().setDiagnosis(d.id, failure);
    QTRY_VERIFY(d.button(true, QStringLiteral("play.fill")));
    ActionButton *start = d.button(true, QStringLiteral("play.fill"));
    QTRY_COMPARE(QApplication::focusWidget(), start);
    QVERIFY2(start->accessibleDescription().contains(failure.summary), qPrintable(start->accessibleDescription()));
    QVERIFY(trail.trail() == QList<QWidget *>{start});
}

// A page taller than the popover, its Restart at the bottom of the view:
// the uptime and process rows hide while it restarts and come back once it
// runs, and Restart, keeping the focus, stays in view all along.
void TestRunButtonFocus::pageKeepsTheFocusedRestartInView()
{
    FocusInView::install(); // as the popover, the root view, does
    Dashboard d(RS::stopped, true);
    QVERIFY(d.ready());
    ServiceConfig config = d.state.runs().serviceStatus(d.id)->config;
    config.healthCheckEnabled = true;
    d.state.config().loadServices({config});
    d.state.runs().setRunState(d.id, RS::running, 4242);
    d.state.runs().markSpawnedByUs(d.id);
    d.state.runs().recordHealthCheck(d.id, true, 12);
    d.view->resize(380, 360);
    QTRY_VERIFY(d.button(true, QStringLiteral("arrow.clockwise")));
    ActionButton *restart = d.button(true, QStringLiteral("arrow.clockwise"));
    auto *scroll = d.view->detail()->findChild<QScrollArea *>();
    QVERIFY(scroll);
    const auto where = [&] {
        return QStringLiteral("Restart at %1 of a view %2 tall, scrolled %3 of %4")
            .arg(restart->mapTo(scroll->viewport(), QPoint(0, 0)).y())
            .arg(scroll->viewport()->height())
            .arg(scroll->verticalScrollBar()->value())
            .arg(scroll->verticalScrollBar()->maximum());
    };
    const auto shown = [&] {
        const QRect at(restart->mapTo(scroll->viewport(), QPoint(0, 0)), restart->size());
        return scroll->viewport()->rect().contains(at);
    };
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    QVERIFY(d.focus(true, QStringLiteral("arrow.clockwise")));
    QTRY_VERIFY(shown());
    // Scrolled to the end, as the keys and the wheel leave it coming down.
    QScrollBar *bar = scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    QVERIFY2(shown(), qPrintable(where()));
    const QString uptime = localized(QStringLiteral("service.uptimeLabel"));
    const auto factShown = [&](const QString &label) {
        for (const auto &fact : d.view->detail()->facts())
            if (fact.first == label)
                return true;
        return false;
    };
    QVERIFY(factShown(uptime));
    QTest::keyClick(restart, Qt::Key_Space);
    d.state.runs().setRunState(d.id, RS::stopping);
    d.state.runs().setRunState(d.id, RS::stopped);
    d.state.runs().setRunState(d.id, RS::starting);
    QTRY_VERIFY(!factShown(uptime));
    QTRY_VERIFY(shown());
    d.state.runs().setRunState(d.id, RS::running, 4343);
    d.state.runs().markSpawnedByUs(d.id);
    d.state.runs().recordHealthCheck(d.id, true, 12);
    QTRY_VERIFY(factShown(uptime));
    QTRY_VERIFY(!InertControl::isInert(restart));
    QCOMPARE(QApplication::focusWidget(), restart);
    QTRY_VERIFY2(shown(), qPrintable(where()));
}

void TestRunButtonFocus::leaderEndedIsToldWhereTheFocusStays_data()
{
    QTest::addColumn<QString>("focused");
    QTest::newRow("stop") << "stop.fill";
    QTest::newRow("restart") << "arrow.clockwise";
}

// A service whose leader ends while part of it runs keeps Stop and Restart
// on its page, and the focus there: the one focused says why it ended, as
// Start says it of a crash, and that part of it still runs.
void TestRunButtonFocus::leaderEndedIsToldWhereTheFocusStays()
{
    QFETCH(QString, focused);
    Dashboard d(RS::running, true);
    QVERIFY(d.ready());
    QVERIFY(d.focus(true, focused));
    ActionButton *kept = d.button(true, focused);
    DiagnosticResult crash = startFailure(d.id);
    crash.event = DiagnosticEvent::endedUnexpectedly;
    crash.summary = QStringLiteral("The service's process ended: it exited with status 1.");
    d.state.runs().setProcessesRun(d.id, true);
    d.state.runs().setRunState(d.id, RS::error);
    d.state.runs().setDiagnosis(d.id, crash);
    const QString why = DiagnosticBanner::sentence(crash);
    const QString part = localized(QStringLiteral("service.partStillRuns"));
    QTRY_VERIFY2(kept->accessibleDescription().contains(why), qPrintable(kept->accessibleDescription()));
    QCOMPARE(QApplication::focusWidget(), kept);
    QCOMPARE(kept->accessibleDescription(), localizedSentences({localizedLabel(EffectiveServiceState::error), why, part}));
}

void TestRunButtonFocus::wayBackFollowsTheState_data()
{
    QTest::addColumn<ServiceRunState>("from");
    QTest::addColumn<QString>("focused");
    QTest::newRow("a process comes to the port and leaves") << RS::stopped << "play.fill";
    QTest::newRow("the service crashes") << RS::running << "stop.fill";
}

// The page's way back, given the focus by a change nobody asked for, says
// the state as it goes on changing, with why the service failed, until the
// focus leaves it.
void TestRunButtonFocus::wayBackFollowsTheState()
{
    QFETCH(ServiceRunState, from);
    QFETCH(QString, focused);
    Dashboard d(from, true);
    QVERIFY(d.ready());
    QVERIFY(d.focus(true, focused));
    QWidget *back = d.stay(true);
    const auto says = [&](const QString &text) { return back->accessibleDescription().startsWith(text); };
    if (from == RS::stopped) {
        d.state.runs().setRunState(d.id, RS::running, 4242);
        QTRY_COMPARE(QApplication::focusWidget(), back);
        QTRY_VERIFY2(says(localizedLabel(EffectiveServiceState::running)), qPrintable(back->accessibleDescription()));
        d.state.runs().setRunState(d.id, RS::stopped);
        QTRY_VERIFY2(says(localizedLabel(EffectiveServiceState::stopped)), qPrintable(back->accessibleDescription()));
    } else {
        DiagnosticResult crash = startFailure(d.id);
        crash.event = DiagnosticEvent::endedUnexpectedly;
        crash.summary = QStringLiteral("The service \u201Csvc 0\u201D stopped unexpectedly: the process exited with status 1.");
        d.state.runs().setRunState(d.id, RS::error);
        d.state.runs().setDiagnosis(d.id, crash);
        QTRY_COMPARE(QApplication::focusWidget(), back);
        QTRY_VERIFY2(says(localizedLabel(EffectiveServiceState::error)) && back->accessibleDescription().contains(crash.summary),
                     qPrintable(back->accessibleDescription()));
    }
    QCOMPARE(QApplication::focusWidget(), back);
    // Its own description is back once the focus leaves it.
    QVERIFY(d.focus(true, QStringLiteral("play.fill")));
    QTRY_COMPARE(back->accessibleDescription(), QStringLiteral("svc 0"));
}

ZORLA_TEST(TestRunButtonFocus)
#include "tst_RunButtonFocus.moc"
