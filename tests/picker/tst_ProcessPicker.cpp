#include "common/DrawnText.h"
#include "common/TestMain.h"
#include "picker/PickerFixtures.h"
#include "picker/PickerTabChip.h"
#include "picker/PidLookupPanel.h"
#include "picker/ProcessListModel.h"
#include "picker/ProcessListView.h"
#include "picker/ProcessRowDelegate.h"
#include "picker/ProcessPickerSheet.h"
#include "widgets/SymbolButton.h"
#include "widgets/ToneLabel.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <memory>

// The picker with scans the test answers: tabs, counts, the automatic tab
// for long lists, the switch, and answers that arrive after the picker is
// gone.
class TestProcessPicker : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void longListsSelectTheFirstRule_data();
    void longListsSelectTheFirstRule();
    void tabsCountsAndFilter();
    void switchAttachesAndDetachesByPid();
    void keyboardReachesEveryControl();
    void lateAnswersAreDropped();
    void rowsDrawPortPidAndCommandAsWritten_data();
    void rowsDrawPortPidAndCommandAsWritten();
};

namespace {

QList<AttachedProcess> manyProcesses(int count)
{
    QList<AttachedProcess> list;
    for (int i = 0; i < count; ++i)
        list.append(scanned(1000 + i, QStringLiteral("worker%1").arg(i), QStringLiteral("/srv/jobs/worker %1").arg(i)));
    return list;
}

struct Picker {
    DazivState state;
    PendingScans scans;
    StoreAttach store{&state, {}};
    std::unique_ptr<ProcessPickerSheet> sheet;
    int closes = 0;

    void open()
    {
        PickerContext context;
        context.state = &state;
        context.list = scans.lister();
        store.install(context);
        sheet = std::make_unique<ProcessPickerSheet>(context, [this] { ++closes; });
        sheet->resize(540, 450);
        sheet->show();
    }
};

} // namespace

void TestProcessPicker::longListsSelectTheFirstRule_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("enabledRule");
    QTest::addColumn<bool>("ruleTab");

    QTest::newRow("100") << 100 << true << false;
    QTest::newRow("101") << 101 << true << true;
    QTest::newRow("101 without an enabled rule") << 101 << false << false;
}

void TestProcessPicker::longListsSelectTheFirstRule()
{
    QFETCH(int, count);
    QFETCH(bool, enabledRule);
    QFETCH(bool, ruleTab);
    Picker picker;
    const ProcessFilterRule later = filterRule(QStringLiteral("later"), ProcessFilterRule::FilterType::pathContains,
                                               QStringLiteral("jobs"), 5, enabledRule);
    const ProcessFilterRule first = filterRule(QStringLiteral("first"), ProcessFilterRule::FilterType::pathContains,
                                               QStringLiteral("worker 1"), 2, enabledRule);
    picker.state.config().processFilterRules().assign({later, first});
    // One of them is a configured service's: still counted for the threshold.
    ServiceConfig service;
    service.id = QUuid::createUuid();
    picker.state.config().loadServices({service});
    picker.state.runs().setRunState(service.id, ServiceRunState::running, 1000);
    picker.open();
    QVERIFY(picker.sheet->isScanning());
    QVERIFY(!picker.sheet->refreshButton()->isEnabled());
    picker.scans.answer(manyProcesses(count));
    QVERIFY(!picker.sheet->isScanning());
    QCOMPARE(picker.sheet->selectedTab(), ruleTab ? PickerTab::rule(first.id) : PickerTab::all());
    QCOMPARE(picker.sheet->chip(PickerTab::all())->isChecked(), !ruleTab);

    // Choosing All and scanning again selects the rule again; a chosen rule
    // or PID tab stays.
    picker.sheet->chip(PickerTab::all())->click();
    QCOMPARE(picker.sheet->selectedTab(), PickerTab::all());
    picker.sheet->refreshButton()->click();
    picker.scans.answer(manyProcesses(count));
    QCOMPARE(picker.sheet->selectedTab(), ruleTab ? PickerTab::rule(first.id) : PickerTab::all());
    picker.sheet->selectTab(PickerTab::pid());
    picker.sheet->scan();
    picker.scans.answer(manyProcesses(count));
    QCOMPARE(picker.sheet->selectedTab(), PickerTab::pid());
}

void TestProcessPicker::tabsCountsAndFilter()
{
    Picker picker;
    const ProcessFilterRule web = filterRule(QStringLiteral("Web"), ProcessFilterRule::FilterType::pathContains,
                                             QStringLiteral("/work/web"), 1);
    const ProcessFilterRule off = filterRule(QStringLiteral("Off"), ProcessFilterRule::FilterType::pathContains,
                                             QStringLiteral("ruby"), 2, false);
    const ProcessFilterRule builds = filterRule(QStringLiteral("Builds"), ProcessFilterRule::FilterType::derivedData, {}, 3);
    picker.state.config().processFilterRules().assign({web, off, builds});
    picker.open();
    const QString built = QStringLiteral("/h/DerivedData/Shop-x/Build/Shop.app/Contents/MacOS/Shop");
    picker.scans.answer({
        scanned(101, QStringLiteral("/usr/bin/node"), QStringLiteral("node /work/web/server.js"), 3000),
        scanned(202, QStringLiteral("ruby"), QStringLiteral("ruby /work/api/worker.rb")),
        scanned(303, QStringLiteral("Shop"), built),
        scanned(404, QStringLiteral("node"), QStringLiteral("node /work/web/assets.js")),
    });

    // All, the enabled rules by order, PID.
    QStringList titles;
    for (PickerTabChip *chip : picker.sheet->tabChips())
        titles << chip->accessibleName();
    QCOMPARE(titles, (QStringList{"All (4)", "Web (2)", "Builds (1)", "PID"}));
    QCOMPARE(picker.sheet->footerText()->text(), QStringLiteral("Processes shown: 4"));
    QCOMPARE(picker.sheet->list()->processModel()->rowCount(), 4);
    QCOMPARE(picker.sheet->list()->processModel()->index(2).data().toString(), QStringLiteral("Shop"));

    // The text filter narrows the list and the footer, not the tab counts.
    QTest::keyClicks(picker.sheet->filterField(), QStringLiteral("ASSETS"));
    QCOMPARE(picker.sheet->list()->processModel()->rowCount(), 1);
    QCOMPARE(picker.sheet->footerText()->text(), QStringLiteral("Processes shown: 1"));
    QCOMPARE(picker.sheet->tabChips().at(1)->accessibleName(), QStringLiteral("Web (2)"));
    picker.sheet->filterField()->clear();

    // A build-folder rule's rows hide their command line.
    picker.sheet->tabChips().at(2)->click();
    QCOMPARE(picker.sheet->list()->processModel()->rowCount(), 1);
    QVERIFY(picker.sheet->list()->processModel()->hidesCommand());
    picker.sheet->tabChips().at(1)->click();
    QVERIFY(!picker.sheet->list()->processModel()->hidesCommand());
    QCOMPARE(picker.sheet->list()->processModel()->rowCount(), 2);

    // A process becoming a service's leaves every tab.
    ServiceConfig service;
    service.id = QUuid::createUuid();
    picker.state.config().loadServices({service});
    picker.state.runs().setRunState(service.id, ServiceRunState::running, 404);
    QTRY_COMPARE(picker.sheet->list()->processModel()->rowCount(), 1);
    QCOMPARE(picker.sheet->tabChips().at(0)->accessibleName(), QStringLiteral("All (3)"));

    // A rule whose expression does not compile: no process, its own text.
    ProcessFilterRule broken = web;
    broken.filterType = ProcessFilterRule::FilterType::regex;
    broken.pattern = QStringLiteral("(unclosed");
    picker.state.config().processFilterRules().replace(broken);
    QTRY_COMPARE(picker.sheet->tabChips().at(1)->accessibleName(), QStringLiteral("Web (0)"));
    QVERIFY(picker.sheet->emptyText()->isVisible());
    QCOMPARE(picker.sheet->emptyText()->text(), QStringLiteral("No running process matches this filter."));

    // Deleted while selected: its chip goes, the list shows every process.
    picker.state.config().processFilterRules().remove(web.id);
    QTRY_COMPARE(picker.sheet->tabChips().size(), 3);
    QCOMPARE(picker.sheet->selectedTab(), PickerTab::rule(web.id));
    QCOMPARE(picker.sheet->list()->processModel()->rowCount(), 3);

    // A screen reader sees page tabs and selects one by its press action;
    // pressing the selected one keeps it.
    QAccessibleInterface *allChip = QAccessible::queryAccessibleInterface(picker.sheet->tabChips().first());
    QCOMPARE(allChip->role(), QAccessible::PageTab);
    QCOMPARE(allChip->parent()->role(), QAccessible::PageTabList);
    QCOMPARE(allChip->text(QAccessible::Name), QStringLiteral("All (3)"));
    allChip->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(picker.sheet->selectedTab(), PickerTab::all());
    allChip->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(picker.sheet->selectedTab(), PickerTab::all());
    QVERIFY(allChip->state().selected);
    QVERIFY(!QAccessible::queryAccessibleInterface(picker.sheet->tabChips().at(1))->state().selected);

    // The PID tab hides the field and the list.
    picker.sheet->tabChips().last()->click();
    QVERIFY(!picker.sheet->filterField()->isVisible());
    QVERIFY(picker.sheet->pidPanel()->isVisible());
    QCOMPARE(picker.sheet->footerText()->text(), QStringLiteral("Enter a process ID to find any running process."));

    picker.sheet->doneButton()->click();
    QCOMPARE(picker.closes, 1);
}

void TestProcessPicker::switchAttachesAndDetachesByPid()
{
    Picker picker;
    // Attached by an earlier scan: another id, the same pid.
    const AttachedProcess earlier = scanned(202, QStringLiteral("ruby"), QStringLiteral("ruby worker.rb"));
    picker.state.runs().attachedProcesses().append(earlier);
    picker.open();
    const qint32 self = qint32(QCoreApplication::applicationPid());
    picker.scans.answer({scanned(101, QStringLiteral("node"), QStringLiteral("node server.js")),
                         scanned(202, QStringLiteral("ruby"), QStringLiteral("ruby worker.rb")),
                         scanned(self, QStringLiteral("tst_picker"), QStringLiteral("tst_picker"))});
    ProcessListView *list = picker.sheet->list();
    ProcessListModel *model = list->processModel();
    QVERIFY(!model->isAttached(0));
    QVERIFY(model->isAttached(1));
    QVERIFY(model->isSelf(2));
    QVERIFY(!model->isSelf(0));
    // Only the row of this program carries its tag.
    QVERIFY(!QAccessible::queryAccessibleInterface(list)->child(0)->text(QAccessible::Name).contains(QStringLiteral("THIS APP")));

    // A click on the first row's switch attaches exactly the scanned process.
    const QRect row = list->visualRect(model->index(0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QRect(row.right() - 20, row.top(), 12, row.height()).center());
    QCOMPARE(picker.store.calls, QStringList{"attach 101"});
    QCOMPARE(picker.state.runs().attachedProcesses().all().last().id, model->process(0).id);
    QTRY_VERIFY(model->isAttached(0));
    // A click on the name does nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center() - QPoint(row.width() / 4, 0));
    QCOMPARE(picker.store.calls.size(), 1);

    // Off detaches the store's entry with that pid, the earlier one.
    list->setFocus();
    list->setCurrentIndex(model->index(1));
    QTest::keyClick(list, Qt::Key_Space);
    QCOMPARE(picker.store.calls.last(), QStringLiteral("detach ") + earlier.id.toString());
    QTRY_VERIFY(!model->isAttached(1));

    // A screen reader sees one check box per row and toggles it by its action;
    // this program's own process can be attached like any other.
    QAccessibleInterface *listAccessible = QAccessible::queryAccessibleInterface(list);
    QCOMPARE(listAccessible->role(), QAccessible::List);
    QCOMPARE(listAccessible->childCount(), 3);
    QAccessibleInterface *own = listAccessible->child(2);
    const QAccessible::Id ownId = QAccessible::uniqueId(own);
    QCOMPARE(own->role(), QAccessible::CheckBox);
    // With the tag the row shows beside this program's own process.
    QCOMPARE(own->text(QAccessible::Name), QStringLiteral("tst_picker, PID %1, THIS APP").arg(self));
    QCOMPARE(listAccessible->indexOfChild(own), 2);
    QVERIFY(!own->state().checked);
    own->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(picker.store.calls.last(), QStringLiteral("attach %1").arg(self));
    QTRY_VERIFY(own->state().checked);
    QVERIFY(listAccessible->child(0)->state().checked);

    // A list that no longer holds the row drops its object.
    picker.sheet->setFilter(QStringLiteral("node"));
    QVERIFY(!QAccessible::accessibleInterface(ownId));
    QCOMPARE(listAccessible->childCount(), 1);
}

void TestProcessPicker::keyboardReachesEveryControl()
{
    Picker picker;
    picker.state.config().processFilterRules().assign(
        {filterRule(QStringLiteral("Web"), ProcessFilterRule::FilterType::pathContains, QStringLiteral("web"), 1)});
    picker.open();
    picker.sheet->activateWindow();
    picker.scans.answer({scanned(101, QStringLiteral("node"), QStringLiteral("node /web/server.js"))});
    picker.sheet->refreshButton()->setFocus();
    QTRY_VERIFY(picker.sheet->refreshButton()->hasFocus());
    QList<QWidget *> expected{picker.sheet->refreshButton()};
    for (PickerTabChip *chip : picker.sheet->tabChips())
        expected.append(chip);
    expected << picker.sheet->filterField() << picker.sheet->list() << picker.sheet->doneButton()
             << picker.sheet->refreshButton();
    QList<QWidget *> reached{QApplication::focusWidget()};
    for (qsizetype i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached.append(QApplication::focusWidget());
    }
    QCOMPARE(reached, expected);

    // Refreshing from the keyboard keeps the keyboard on the button.
    QTest::keyClick(picker.sheet->refreshButton(), Qt::Key_Space);
    QVERIFY(picker.sheet->isScanning());
    picker.scans.answer({scanned(101, QStringLiteral("node"), QStringLiteral("node /web/server.js"))});
    QCOMPARE(QApplication::focusWidget(), picker.sheet->refreshButton());

    // A rule added while open: its chip takes its place in the order.
    picker.state.config().processFilterRules().append(
        filterRule(QStringLiteral("Api"), ProcessFilterRule::FilterType::pathContains, QStringLiteral("api"), 2));
    QTRY_COMPARE(picker.sheet->tabChips().size(), 4);
    // A widget laid into a shown window is shown on a later turn of the
    // event loop; until then Tab passes it by.
    for (PickerTabChip *chip : picker.sheet->tabChips())
        QTRY_VERIFY(chip->isVisible());
    picker.sheet->tabChips().at(1)->setFocus();
    QTRY_VERIFY(picker.sheet->tabChips().at(1)->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), picker.sheet->tabChips().at(2));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(picker.sheet->selectedTab().kind, PickerTab::Kind::rule);
    QCOMPARE(picker.sheet->tabChips().at(2)->accessibleName(), QStringLiteral("Api (0)"));
}

void TestProcessPicker::lateAnswersAreDropped()
{
    Picker picker;
    PickerContext context;
    context.state = &picker.state;
    context.list = picker.scans.lister();
    QList<std::function<void(const std::optional<AttachedProcess> &)>> lookups;
    context.lookup = [&](qint32, QObject *, std::function<void(const std::optional<AttachedProcess> &)> done) {
        lookups.append(std::move(done));
    };
    auto sheet = std::make_unique<ProcessPickerSheet>(context, [] {});
    sheet->selectTab(PickerTab::pid());
    sheet->pidPanel()->field()->setText(QStringLiteral("4242"));
    sheet->pidPanel()->lookupPID();
    QCOMPARE(lookups.size(), 1);
    QVERIFY(sheet->pidPanel()->isLookingUp());
    QVERIFY(!sheet->pidPanel()->lookupButton()->isEnabled());
    sheet.reset();
    // The scan and the lookup answer after the picker is gone.
    picker.scans.answer(manyProcesses(3));
    lookups.takeFirst()(scanned(4242, QStringLiteral("node"), QStringLiteral("node")));
}

void TestProcessPicker::rowsDrawPortPidAndCommandAsWritten_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("ltr") << Qt::LeftToRight;
    QTest::newRow("rtl") << Qt::RightToLeft;
}

// A row's port, process id, name and command line each read as written, in
// their columns from the left, none drawn over another, in every language.
void TestProcessPicker::rowsDrawPortPidAndCommandAsWritten()
{
    QFETCH(Qt::LayoutDirection, direction);
    QGuiApplication::setLayoutDirection(direction);
    const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
    ProcessListModel model(1);
    const AttachedProcess process = scanned(4242, QStringLiteral("web"), QStringLiteral("/usr/bin/node server.js --port=54011 (dev)"), 54011);
    model.setProcesses({process}, false);
    ProcessRowDelegate delegate;
    QListView list;
    list.setModel(&model);
    list.setItemDelegate(&delegate);
    list.setFrameShape(QFrame::NoFrame);
    list.resize(600, 60);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const QList<DrawnText::Run> runs = DrawnText::of(list.viewport());
    // The runs that make up `text`, read from the left.
    const auto shown = [&runs](const QString &text) {
        QList<DrawnText::Run> parts;
        for (const DrawnText::Run &run : runs) {
            if (!run.text.trimmed().isEmpty() && text.contains(run.text))
                parts.append(run);
        }
        return DrawnText::leftToRight(parts);
    };
    const QString port = QStringLiteral(":54011");
    const QString pid = QStringLiteral("PID 4242");
    QCOMPARE(shown(port), port);
    QCOMPARE(shown(pid), pid);
    QCOMPARE(shown(process.command), process.command);
    QVERIFY(DrawnText::boxOf(runs, port).right() < DrawnText::boxOf(runs, pid).left());
    QVERIFY2(DrawnText::boxOf(runs, pid).right() < DrawnText::boxOf(runs, QStringLiteral("web")).left(),
             "the name is drawn over the process id");
}

ZORLA_TEST(TestProcessPicker)
#include "tst_ProcessPicker.moc"
