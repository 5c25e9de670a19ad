#include "DashboardFixtures.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/TextLookup.h"
#include "popover/ActionButton.h"
#include "popover/dashboard/DashboardView.h"
#include "popover/dashboard/DiagnosticBanner.h"
#include "popover/dashboard/ServiceCardView.h"
#include "popover/dashboard/ServiceListView.h"
#include "widgets/InertControl.h"
#include "widgets/PillButton.h"
#include "widgets/WrappedText.h"

#include <QApplication>
#include <QTest>

#include <memory>

using RS = ServiceRunState;

// A Fix on a service's card: seen while it runs, ended from the card, and
// its outcome told where the keyboard's focus is; a problem found while the
// service runs is told there as a crash is.
class TestFixCard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }
    void aFixUnderWayIsSeenAndStoppedFromTheCard();
    void aFixsOutcomeIsToldWhereTheFocusIs_data();
    void aFixsOutcomeIsToldWhereTheFocusIs();
    void aDiagnosisOfARunningServiceIsToldOnItsCard();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

namespace {

const QString install = QStringLiteral("cd \"$DIR\" && npm install");

DiagnosticResult moduleNotFound(const QUuid &serviceId, DiagnosticSeverity severity)
{
    DiagnosticResult d;
    d.id = QUuid::createUuid();
    d.serviceId = serviceId;
    d.timestamp = QDateTime::currentDateTimeUtc();
    d.summary = localized(QStringLiteral("diagnosticHeuristic.moduleNotFound.summary"));
    d.suggestedFix = localized(QStringLiteral("diagnosticHeuristic.moduleNotFound.suggestedFix"));
    d.fixCommand = install;
    d.severity = severity;
    return d;
}

QString installName()
{
    return localized(QStringLiteral("diagnosticHeuristic.moduleNotFound.fixName"));
}

// One service in `run` on the dashboard, shown at the popover's size in an
// active window.
struct Dashboard {
    DazivState state;
    ActionLog log;
    QUuid id;
    std::unique_ptr<DashboardView> view;

    explicit Dashboard(RS run)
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
    }

    bool ready() { return QTest::qWaitForWindowActive(view.get()); }
    ServiceCardView *card() const { return view->list()->card(id); }
    ActionButton *button(const QString &symbol) const
    {
        for (ActionButton *button : card()->visibleButtons())
            if (button->symbol() == symbol)
                return button;
        return nullptr;
    }
    WrappedText *fixState() const { return card()->findChild<WrappedText *>(QStringLiteral("fix-state")); }
    PillButton *applyFix() const
    {
        return card()->banner() ? card()->banner()->findChild<PillButton *>(QStringLiteral("diagnostic-apply-fix"))
                                : nullptr;
    }
    bool focus(QWidget *widget) const
    {
        widget->setFocus(Qt::TabFocusReason);
        return QTest::qWaitFor([widget] { return QApplication::focusWidget() == widget; });
    }
};

} // namespace

// While a fix's command runs the card says which fix runs, by the name its
// banner gives it (never the shell), and Stop, which the keyboard reaches,
// ends it.
void TestFixCard::aFixUnderWayIsSeenAndStoppedFromTheCard()
{
    Dashboard d(RS::error);
    d.state.runs().setDiagnosis(d.id, moduleNotFound(d.id, DiagnosticSeverity::error));
    QVERIFY(d.ready());
    d.state.runs().setFixUnderWay(d.id, true, installName());
    const QString told = localized(QStringLiteral("serviceManager.applyingFix"), {installName()});
    QVERIFY(d.fixState());
    QTRY_VERIFY(d.fixState()->isVisible());
    QCOMPARE(d.fixState()->text(), told);
    QVERIFY(d.card()->accessibleDescription().contains(told));
    QCOMPARE(InertControl::reason(d.applyFix()), told);
    QVERIFY(!InertControl::reason(d.applyFix()).contains(QLatin1String("npm install\u2069")));

    ActionButton *stop = d.button(QStringLiteral("stop.fill"));
    QVERIFY2(stop, "no Stop while the fix runs");
    QVERIFY(stop->accessibleDescription().contains(told));
    QVERIFY(d.focus(stop));
    QTest::keyClick(stop, Qt::Key_Space);
    QCOMPARE(d.log.calls, QStringList{QStringLiteral("stop %1").arg(d.id.toString())});

    // Once it has ended, nothing of it is shown.
    d.state.runs().setFixUnderWay(d.id, false);
    QTRY_VERIFY(!d.fixState()->isVisible());
    QVERIFY(!d.button(QStringLiteral("stop.fill")));
}

void TestFixCard::aFixsOutcomeIsToldWhereTheFocusIs_data()
{
    QTest::addColumn<bool>("worked");
    QTest::newRow("applied") << true;
    QTest::newRow("failed") << false;
}

// The fix was asked by Apply Fix, which has the focus when it ends: a fix
// that worked takes its banner away and the card, which gets the focus,
// says the outcome with what it shows; one that failed leaves the banner,
// and Apply Fix says why. Either is shown on the card, and told once.
void TestFixCard::aFixsOutcomeIsToldWhereTheFocusIs()
{
    QFETCH(bool, worked);
    Dashboard d(RS::error);
    d.state.runs().setDiagnosis(d.id, moduleNotFound(d.id, DiagnosticSeverity::error));
    d.state.runs().setFixUnderWay(d.id, true, installName());
    QVERIFY(d.ready());
    QTRY_VERIFY(d.applyFix());
    QVERIFY(d.focus(d.applyFix()));

    const QString outcome = worked ? localized(QStringLiteral("serviceManager.fixApplied"))
                                   : localized(QStringLiteral("serviceManager.fixFailedBecause"),
                                               {QStringLiteral("the process exited with status 1")});
    // As the manager ends a fix: in one turn.
    if (worked)
        d.state.runs().removeDiagnosis(d.id);
    d.state.runs().setFixOutcome(d.id, outcome);
    d.state.runs().setFixUnderWay(d.id, false);

    QTRY_COMPARE(d.fixState()->text(), outcome);
    QVERIFY(d.fixState()->isVisible());
    QWidget *focused = nullptr;
    QTRY_VERIFY((focused = QApplication::focusWidget()) && focused->accessibleDescription().contains(outcome));
    QCOMPARE(focused, worked ? static_cast<QWidget *>(d.card()) : d.applyFix());

    // Told once: a later change of the card says it no more where the
    // focus is, though the card still shows it.
    if (!worked) {
        d.state.runs().setPortHolder(d.id, std::nullopt);
        d.state.runs().setProcessesRun(d.id, true);
        QTRY_VERIFY(d.button(QStringLiteral("stop.fill")));
        QVERIFY(d.focus(d.button(QStringLiteral("stop.fill"))));
        QVERIFY(!QApplication::focusWidget()->accessibleDescription().contains(outcome));
        QCOMPARE(d.fixState()->text(), outcome);
    }
}

// A problem found while the service runs ("A module could not be found")
// is told to the focus on its card's Stop, as a crash is.
void TestFixCard::aDiagnosisOfARunningServiceIsToldOnItsCard()
{
    Dashboard d(RS::running);
    QVERIFY(d.ready());
    ActionButton *stop = d.button(QStringLiteral("stop.fill"));
    QVERIFY(stop);
    QVERIFY(d.focus(stop));
    const DiagnosticResult found = moduleNotFound(d.id, DiagnosticSeverity::warning);
    d.state.runs().setDiagnosis(d.id, found);
    QTRY_VERIFY2(stop->accessibleDescription().contains(found.summary), qPrintable(stop->accessibleDescription()));
    QCOMPARE(QApplication::focusWidget(), stop);
}

ZORLA_TEST(TestFixCard)
#include "tst_FixCard.moc"
