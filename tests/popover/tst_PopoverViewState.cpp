/*
 * Checks PopoverViewState: a fresh one is collapsed with no selections, and each setter emits its
 * own change signal only when the value really changes. QSignalSpy objects count the emissions
 * across repeated calls, reverting calls and calls to the other setters.
 */
#include "common/TestMain.h"
#include "popover/PopoverViewState.h"

#include <QSignalSpy>
#include <QTest>

class TestPopoverViewState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void freshState();
    void settersSignalOnlyOnChange();
};

void TestPopoverViewState::freshState()
{
    const PopoverViewState view;
    QCOMPARE(view.isExpanded(), false);
    QVERIFY(!view.selectedLogServiceId());
    QVERIFY(view.selectedTimelineServiceIds().isEmpty());
    QVERIFY(view.selectedTimelineRuleIds().isEmpty());
}

void TestPopoverViewState::settersSignalOnlyOnChange()
{
    PopoverViewState view;
    QSignalSpy expanded(&view, &PopoverViewState::expandedChanged);
    QSignalSpy logService(&view, &PopoverViewState::selectedLogServiceIdChanged);
    QSignalSpy timelineServices(&view, &PopoverViewState::selectedTimelineServiceIdsChanged);
    QSignalSpy timelineRules(&view, &PopoverViewState::selectedTimelineRuleIdsChanged);

    view.setExpanded(true);
    view.setExpanded(true);
    view.setExpanded(false);
    // The second setExpanded(true) changes nothing and emits nothing, so true then false gives 2.
    QCOMPARE(expanded.count(), 2);
    const QUuid id = QUuid::createUuid();
    view.setSelectedLogServiceId(id);
    view.setSelectedLogServiceId(id);
    QCOMPARE(view.selectedLogServiceId(), std::optional<QUuid>(id));
    // Clearing to std::nullopt is a change too, giving the second emission.
    view.setSelectedLogServiceId(std::nullopt);
    QCOMPARE(logService.count(), 2);
    view.setSelectedTimelineServiceIds({id});
    view.setSelectedTimelineServiceIds({id});
    view.setSelectedTimelineRuleIds({id});
    QCOMPARE(view.selectedTimelineServiceIds(), QSet<QUuid>{id});
    // Still 1 after setting the rule ids, so setSelectedTimelineRuleIds does not emit the
    // service-ids signal.
    QCOMPARE(timelineServices.count(), 1);
    QCOMPARE(timelineRules.count(), 1);
    QCOMPARE(expanded.count() + logService.count() + timelineServices.count() + timelineRules.count(), 6);
}

ZORLA_TEST(TestPopoverViewState)
#include "tst_PopoverViewState.moc"
