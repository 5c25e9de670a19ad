/*
 * Drives the process picker against processes the test itself starts: a long sleep and a local
 * Python HTTP server. Runtime holds a real AppDelegate whose runtime attaches and detaches, and it
 * builds a PickerContext whose lookup counts each call before passing it on. The first slot
 * attaches from the list by accessibility action and by mouse, detaches by keyboard, and checks
 * the dashboard's attached cards. The second uses the PID tab for a managed process, this program,
 * a reaped process and bad input. Each slot detaches everything and kills its processes at the
 * end.
 */
#include "app/AppDelegate.h"
#include "runtime/DazivNotificationService.h"
#include "app/ServiceRuntime.h"
#include "common/FreePort.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "picker/PickerFixtures.h"
#include "picker/PidLookupPanel.h"
#include "picker/ProcessListModel.h"
#include "picker/ProcessListView.h"
#include "picker/ProcessPickerSheet.h"
#include "popover/dashboard/AttachedProcessCard.h"
#include "popover/dashboard/DashboardView.h"
#include "popover/dashboard/ServiceListView.h"
#include "runtime/ProcessAttachService.h"
#include "runtime/ProcessAttachments.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <memory>

// The picker against real processes the test starts, attached through the
// real runtime and shown in the popover's attached section.
class TestPickerAttach : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void attachRealProcesses();
    void pidTabFindsRealProcesses();
};

namespace {

// Limit in milliseconds for starting and ending processes and for every QTRY wait on real system
// work.
constexpr int bound = 30000;

// Returns nullptr when the program does not start within the bound, so callers check the result
// with QVERIFY before use.
std::unique_ptr<QProcess> start(const QString &program, const QStringList &arguments)
{
    auto process = std::make_unique<QProcess>();
    process->start(program, arguments);
    if (!process->waitForStarted(bound))
        return nullptr;
    return process;
}

void end(QProcess *process)
{
    // Skips null and finished processes; otherwise it kills the process and waits, so no child
    // outlives the slot.
    if (process && process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(bound);
    }
}

// A sleep whose argument no other process has.
QString distinctSleep()
{
    // bounded excludes its upper end, so the suffix always has six digits, e.g. 3600.482913: about
    // an hour, long enough to outlive the test.
    return QStringLiteral("3600.%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
}

struct Runtime {
    TestEnvironment env;
    DazivNotificationService notifications;
    // Members are built in declaration order, so notifications exists before the delegate that
    // receives it.
    AppDelegate delegate{notifications};
    int lookups = 0;

    PickerContext context()
    {
        PickerContext c;
        c.state = delegate.dazivState();
        // These lambdas capture this, so a context must not be used after its Runtime is gone.
        c.attach = [this](const AttachedProcess &p) { delegate.runtime()->attachments()->attachProcess(p); };
        c.detach = [this](const QUuid &id) { delegate.runtime()->attachments()->detachProcess(id); };
        c.lookup = [this](qint32 pid, QObject *context, std::function<void(const std::optional<AttachedProcess> &)> done) {
            // Counting every lookup lets the PID test prove that repeated Return presses and bad
            // input start none.
            ++lookups;
            ProcessAttachService::lookupProcess(pid, context, std::move(done));
        };
        return c;
    }
    const QList<AttachedProcess> &attached() const { return delegate.dazivState()->runs().attachedProcesses().all(); }
    void detachAll()
    {
        // Relies on detachProcess removing the entry from the store at once; otherwise the first
        // entry never changes and the loop never ends.
        while (!attached().isEmpty())
            delegate.runtime()->attachments()->detachProcess(attached().first().id);
    }
};

DashboardView::Options dashboardOptions()
{
    DashboardView::Options o;
    o.reduceMotion = [] { return true; };
    o.lanHost = [] { return std::optional<QString>(); };
    return o;
}

} // namespace

void TestPickerAttach::attachRealProcesses()
{
    Runtime runtime;
    const QString marker = distinctSleep();
    const auto sleeper = start(QStringLiteral("sleep"), {marker});
    QVERIFY(sleeper);
    const quint16 port = TestPorts::freePort();
    QVERIFY(port);
    const auto server = start(QStringLiteral("python3"), {QStringLiteral("-m"), QStringLiteral("http.server"),
                                                          QString::number(port), QStringLiteral("--bind"),
                                                          QStringLiteral("127.0.0.1")});
    QVERIFY(server);
    // Polls until the server takes connections, each try waiting up to 1000 ms, before the picker
    // scans.
    QTRY_VERIFY_WITH_TIMEOUT(TestPorts::accepts(port, 1000), bound);

    DashboardView dashboard(*runtime.delegate.dazivState(), {}, dashboardOptions());
    dashboard.show();
    ProcessPickerSheet sheet(runtime.context(), [] {});
    // A fixed size gives the rows known geometry for the click near the right edge below.
    sheet.resize(540, 450);
    sheet.show();
    // The scan runs asynchronously; filtering before it ends would find no rows.
    QTRY_VERIFY_WITH_TIMEOUT(!sheet.isScanning(), bound);
    ProcessListView *list = sheet.list();
    ProcessListModel *model = list->processModel();

    // The sleep, found by its argument, attached through its row's action.
    sheet.setFilter(marker);
    // The random argument makes the sleep the only match.
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->process(0).pid, qint32(sleeper->processId()));
    QAccessibleInterface *row = QAccessible::queryAccessibleInterface(list)->child(0);
    QCOMPARE(row->text(QAccessible::Name), QStringLiteral("sleep, PID %1").arg(sleeper->processId()));
    // The toggle action attaches the row's process; the dashboard's card count shows the runtime
    // stored it.
    row->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QTRY_COMPARE_WITH_TIMEOUT(dashboard.list()->attachedCards().size(), 1, bound);
    QCOMPARE(runtime.attached().first().pid, qint32(sleeper->processId()));
    QVERIFY(runtime.delegate.runtime()->attachments()->isWatching(runtime.attached().first().id));
    // The model learns of the attachment after the store does, hence the retry.
    QTRY_VERIFY(model->isAttached(0));

    // The server, found by its port, attached with a click on its switch.
    sheet.setFilter(QString::number(port));
    // Other processes may contain the port's digits, so the server's row is found by pid.
    QTRY_VERIFY(model->rowCount() >= 1);
    int at = -1;
    for (int i = 0; i < model->rowCount(); ++i) {
        if (model->process(i).pid == qint32(server->processId()))
            at = i;
    }
    QVERIFY(at >= 0);
    QCOMPARE(model->process(at).port, std::optional<qint64>(port));
    const QRect rect = list->visualRect(model->index(at));
    // The switch sits at the row's right end; 20 pixels in from the edge hits it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 20, rect.center().y()));
    QTRY_COMPARE_WITH_TIMEOUT(dashboard.list()->attachedCards().size(), 2, bound);
    // New attachments are appended, so the server comes last.
    QCOMPARE(runtime.attached().last().port, std::optional<qint64>(port));

    // Off again by the keyboard: gone from the store and the popover.
    list->setFocus();
    list->setCurrentIndex(model->index(at));
    // Space on the current row toggles it off again, leaving only the sleep.
    QTest::keyClick(list, Qt::Key_Space);
    QTRY_COMPARE_WITH_TIMEOUT(dashboard.list()->attachedCards().size(), 1, bound);
    QCOMPARE(runtime.attached().first().pid, qint32(sleeper->processId()));

    // Detaching first stops the runtime watching processes that are about to be killed.
    runtime.detachAll();
    end(server.get());
    end(sleeper.get());
}

void TestPickerAttach::pidTabFindsRealProcesses()
{
    Runtime runtime;
    const auto sleeper = start(QStringLiteral("sleep"), {distinctSleep()});
    QVERIFY(sleeper);
    const qint32 child = qint32(sleeper->processId());
    // A process that has ended and been reaped.
    const auto done = start(QStringLiteral("true"), {});
    QVERIFY(done);
    const qint32 reaped = qint32(done->processId());
    QVERIFY(done->waitForFinished(bound));

    // The sleep is a configured service's: hidden from the lists, found here.
    ServiceConfig service;
    service.id = QUuid::createUuid();
    service.name = QStringLiteral("sleeper");
    runtime.delegate.dazivState()->config().loadServices({service});
    // Marking the sleep's pid as a running service makes it managed, which hides it from the list
    // tabs.
    runtime.delegate.dazivState()->runs().setRunState(service.id, ServiceRunState::running, child);

    DashboardView dashboard(*runtime.delegate.dazivState(), {}, dashboardOptions());
    ProcessPickerSheet sheet(runtime.context(), [] {});
    sheet.show();
    QTRY_VERIFY_WITH_TIMEOUT(!sheet.isScanning(), bound);
    sheet.setFilter(QString::number(child));
    for (int i = 0; i < sheet.list()->processModel()->rowCount(); ++i)
        QVERIFY(sheet.list()->processModel()->process(i).pid != child);
    sheet.selectTab(PickerTab::pid());
    PidLookupPanel *panel = sheet.pidPanel();
    QLineEdit *field = panel->field();
    // An empty field leaves the lookup button disabled.
    QVERIFY(!panel->lookupButton()->isEnabled());

    // Blanks around the number: looked up without them. Return again while
    // the lookup runs starts no second one.
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("  %1 ").arg(child));
    QTest::keyClick(field, Qt::Key_Return);
    // The lookup is asynchronous, so it is still running right after Return.
    QVERIFY(panel->isLookingUp());
    QTest::keyClick(field, Qt::Key_Return);
    panel->lookupButton()->click();
    // Neither the second Return nor the click started another lookup.
    QCOMPARE(runtime.lookups, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isLookingUp(), bound);
    QVERIFY(panel->result());
    QCOMPARE(panel->result()->pid, child);
    QVERIFY(panel->resultView()->isVisible());
    QVERIFY(!panel->notFoundRow()->isVisible());
    // Attached from here like from the list.
    QAccessible::queryAccessibleInterface(panel->resultView())->child(0)->actionInterface()->doAction(
        QAccessibleActionInterface::toggleAction());
    // The result row's toggle action attached the sleep, just as from the list.
    QTRY_COMPARE_WITH_TIMEOUT(dashboard.list()->attachedCards().size(), 1, bound);

    // This program: its row carries the tag.
    field->setText(QString::number(QCoreApplication::applicationPid()));
    // The test program's own pid is looked up; its row must be flagged as self.
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isLookingUp(), bound);
    QVERIFY(panel->result());
    QVERIFY(panel->resultView()->processModel()->isSelf(0));

    // A reaped process: the not-found line quotes the field as typed.
    field->setText(QStringLiteral(" %1").arg(reaped));
    // The field keeps its leading blank, and the label quotes the text exactly as typed.
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isLookingUp(), bound);
    QVERIFY(!panel->result());
    QVERIFY(panel->notFoundRow()->isVisible());
    QVERIFY(!panel->resultView()->isVisible());
    QCOMPARE(panel->notFoundLabel()->text(), QStringLiteral("No running process with the ID \u201c %1\u201d.").arg(reaped));
    // Saved so the checks below can show that none of the remaining inputs calls lookup.
    const int lookupsSoFar = runtime.lookups;

    // No process id at all: the line at once, no lookup; blanks enable the
    // button, an empty field does not, though Return still answers.
    field->setText(QStringLiteral("   "));
    // Blanks alone enable the button, and clicking it shows the not-found line at once.
    QVERIFY(panel->lookupButton()->isEnabled());
    panel->lookupButton()->click();
    QCOMPARE(panel->notFoundLabel()->text(), QStringLiteral("No running process with the ID \u201c   \u201d."));
    field->clear();
    // An empty field disables the button, but Return still shows the line with empty quotes.
    QVERIFY(!panel->lookupButton()->isEnabled());
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(panel->notFoundLabel()->text(), QStringLiteral("No running process with the ID \u201c\u201d."));
    field->setText(QStringLiteral("-%1").arg(child));
    QTest::keyClick(field, Qt::Key_Return);
    // A negative number is reported as an error rather than as not found.
    QVERIFY(panel->hasError());
    QCOMPARE(runtime.lookups, lookupsSoFar);

    // Detaches the sleep attached from the PID tab before it is killed.
    runtime.detachAll();
    end(sleeper.get());
}

ZORLA_TEST(TestPickerAttach)
#include "tst_PickerAttach.moc"
