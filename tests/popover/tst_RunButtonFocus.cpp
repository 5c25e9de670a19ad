#include "DashboardFixtures.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "popover/ActionButton.h"
#include "popover/dashboard/DashboardView.h"
#include "popover/dashboard/DiagnosticBanner.h"
#include "popover/dashboard/ServiceCardView.h"
#include "popover/dashboard/ServiceDetailView.h"
#include "popover/dashboard/ServiceListView.h"
#include "widgets/InertControl.h"
#include "widgets/PillButton.h"

#include <QApplication>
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
    void restartMovesTheFocusOnce_data();
    void restartMovesTheFocusOnce();
    void pageControlsTellTheState_data();
    void pageControlsTellTheState();
    void whyItFailedIsToldWhereTheFocusLands_data();
    void whyItFailedIsToldWhereTheFocusLands();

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

void TestRunButtonFocus::restartMovesTheFocusOnce_data()
{
    QTest::addColumn<bool>("page");
    QTest::newRow("card") << false;
    QTest::newRow("page") << true;
}

// A Restart passes through stopping and stopped on its way back up: the
// focus leaves the Restart pressed once, for the card (the page's way
// back), and stays there, never on the Start that shows meanwhile.
void TestRunButtonFocus::restartMovesTheFocusOnce()
{
    QFETCH(bool, page);
    Dashboard d(RS::running, page);
    QVERIFY(d.ready());
    QVERIFY(d.focus(page, QStringLiteral("arrow.clockwise")));
    FocusTrail trail;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(d.log.calls, QStringList{QStringLiteral("restart ") + d.id.toString()});
    for (const RS step : {RS::stopping, RS::stopped, RS::starting, RS::running}) {
        d.state.runs().setRunState(d.id, step);
        QTRY_COMPARE(d.button(page, QStringLiteral("play.fill")) == nullptr, isRunningOrStarting(step));
    }
    QStringList moves;
    for (QWidget *widget : trail.trail())
        moves << symbolOf(widget);
    QVERIFY2(trail.trail() == QList<QWidget *>{d.stay(page)}, qPrintable(moves.join(QStringLiteral(", "))));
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
// there and in Start's description.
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
    QVERIFY(sentence.contains(localized(QStringLiteral("diagnostic.startFailed"))));
    QVERIFY(sentence.contains(failure.summary));
    QVERIFY(sentence.contains(*failure.suggestedFix));
    QTRY_VERIFY(d.button(page, QStringLiteral("play.fill")));
    ActionButton *start = d.button(page, QStringLiteral("play.fill"));
    QTRY_VERIFY2(start->accessibleDescription().contains(sentence), qPrintable(start->accessibleDescription()));
    QVERIFY2(start->accessibleDescription().startsWith(localizedLabel(EffectiveServiceState::error)),
             qPrintable(start->accessibleDescription()));
    if (!page) {
        QTRY_COMPARE(QApplication::focusWidget(), d.card());
        QVERIFY2(d.card()->accessibleDescription().contains(sentence), qPrintable(d.card()->accessibleDescription()));
    }
    // On the card too, back from the page.
    if (page)
        d.view->selectService(std::nullopt);
    QTRY_VERIFY(d.button(false, QStringLiteral("play.fill")));
    ActionButton *onCard = d.button(false, QStringLiteral("play.fill"));
    QTRY_VERIFY2(onCard->accessibleDescription().contains(sentence), qPrintable(onCard->accessibleDescription()));
}

ZORLA_TEST(TestRunButtonFocus)
#include "tst_RunButtonFocus.moc"
