/*
 * Tests the timeline part of the popover. MultiSelectFilterMenu is driven on its own through plain
 * lambdas over local lists. TimelineView and TimelineListModel are driven by writing to the
 * DazivState log store and to PopoverViewState, never by calling the view's filters directly. The
 * file also checks colorFromHex's parsing and the left-to-right order of a drawn row in both
 * layout directions. init and cleanup give each test function and each data row a fresh
 * TestEnvironment.
 */
#include "LogFixtures.h"
#include "common/DrawnText.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "popover/PopoverViewState.h"
#include "popover/timeline/MultiSelectFilterMenu.h"
#include "popover/timeline/TimelineListModel.h"
#include "popover/timeline/TimelineRowDelegate.h"
#include "popover/timeline/TimelineView.h"
#include "widgets/HexColor.h"

#include <QListView>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using Item = MultiSelectFilterMenu::Item;

class TestTimelineView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }
    void menuTitleAndEntries_data();
    void menuTitleAndEntries();
    void menuEntriesWriteTheSelection();
    void filtersCombineAndAppendsInsertRows();
    void rulesMenuListsRulesWithEntries();
    void clearKeepsTheSelections();
    void servicesTitleFollowsTheServiceList();
    void hexColours_data();
    void hexColours();
    void rowsDrawTheMatchedTextAsWritten_data();
    void rowsDrawTheMatchedTextAsWritten();

private:
    // Returns a fresh entry id, the current time, the rule name "rule" and a fixed colour, with
    // only the rule id, service id and matched text varying. The braced list follows
    // TimelineEntry's member order, so reordering its fields breaks this helper.
    static TimelineEntry entry(const QUuid &rule, const QUuid &service, const QString &text)
    {
        return {QUuid::createUuid(), QDateTime::currentDateTime(), QStringLiteral("rule"), rule, service, text,
                QStringLiteral("FF9500")};
    }
    // The menu's entries as "text" or "text [x]" for a checked item, as a screen reader
    // reads them; "--" for a divider.
    static QStringList entries(MultiSelectFilterMenu &menu)
    {
        // Emitted first, as a real opening would, so the list holds the actions present when the
        // menu shows.
        Q_EMIT menu.menu()->aboutToShow();
        QStringList texts;
        for (QAction *action : menu.menu()->actions()) {
            if (action->isSeparator())
                texts << QStringLiteral("--");
            else
                texts << action->text() + (action->isChecked() ? QStringLiteral(" [x]") : QString());
        }
        return texts;
    }
    std::unique_ptr<TestEnvironment> m_env;
};

void TestTimelineView::menuTitleAndEntries_data()
{
    QTest::addColumn<int>("itemCount");
    QTest::addColumn<QList<int>>("selected"); // indexes; 9 stands for an id of no item
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("tinted");
    QTest::addColumn<QStringList>("menu");
    // The title reads "All services" both for no selection and for a full one, and only the full
    // one is tinted. The count in the title comes from the selection's size, not from matched
    // items: the unknown id gives "1 services" while no entry is checked.
    QTest::newRow("empty selection") << 3 << QList<int>{} << "All services" << false
                                     << QStringList{"Select All", "--", "a", "b", "c"};
    QTest::newRow("all three") << 3 << QList<int>{0, 1, 2} << "All services" << true
                               << QStringList{"Deselect All", "--", "a [x]", "b [x]", "c [x]"};
    QTest::newRow("one") << 3 << QList<int>{1} << "b" << true
                         << QStringList{"Select All", "Show All (Clear Filter)", "--", "a", "b [x]", "c"};
    QTest::newRow("two") << 3 << QList<int>{0, 2} << "2 services" << true
                         << QStringList{"Select All", "Show All (Clear Filter)", "--", "a [x]", "b", "c [x]"};
    QTest::newRow("one unknown id") << 3 << QList<int>{9} << "1 services" << true
                                    << QStringList{"Select All", "Show All (Clear Filter)", "--", "a", "b", "c"};
    // With no items, the menu holds only its placeholder entry, with no Select All and no divider,
    // even though the selection is not empty.
    QTest::newRow("no items") << 0 << QList<int>{9} << "1 services" << true << QStringList{"No services available"};
}

void TestTimelineView::menuTitleAndEntries()
{
    QFETCH(int, itemCount);
    QFETCH(QList<int>, selected);
    QFETCH(QString, title);
    QFETCH(bool, tinted);
    QFETCH(QStringList, menu);
    QList<Item> items;
    for (int i = 0; i < itemCount; ++i)
        items.append({QUuid::createUuid(), QString(QChar(u'a' + i))});
    QSet<QUuid> selection;
    for (int index : selected)
        selection.insert(index < items.size() ? items.at(index).id : QUuid::createUuid());
    // The getters and setter capture locals by reference, so the filter must not outlive selection
    // and items. The setter here does nothing, because this test only reads.
    MultiSelectFilterMenu filter(QStringLiteral("Services"), [&] { return selection; }, [](const QSet<QUuid> &) {},
                                 [&] { return items; });
    QCOMPARE(filter.displayTitle(), title);
    QCOMPARE(filter.label(), title);
    // The border's presence, turned into a bool, is what "tinted" means here.
    QCOMPARE(bool(filter.look().border), tinted);
    QCOMPARE(entries(filter), menu);
}

void TestTimelineView::menuEntriesWriteTheSelection()
{
    const QList<Item> items{{QUuid::createUuid(), QStringLiteral("a")}, {QUuid::createUuid(), QStringLiteral("b")}};
    QSet<QUuid> selection;
    // The setter writes back into selection, so each choose() below sees the result of the one
    // before.
    MultiSelectFilterMenu filter(QStringLiteral("Rules"), [&] { return selection; },
                                 [&](const QSet<QUuid> &ids) { selection = ids; }, [&] { return items; });
    // The menu is shown again on each call, so entries whose text depends on the selection are
    // current. Every action with matching text is triggered.
    const auto choose = [&](const QString &text) {
        Q_EMIT filter.menu()->aboutToShow();
        for (QAction *action : filter.menu()->actions())
            if (action->text() == text)
                action->trigger();
    };
    // Trace: "b" gives {b}, Select All gives {a, b}, "a" unticks a to give {b}, and the clear
    // entry, present because the selection is partial, gives {}.
    choose(QStringLiteral("b"));
    QCOMPARE(selection, QSet<QUuid>{items.at(1).id});
    choose(QStringLiteral("Select All"));
    QCOMPARE(selection.size(), 2);
    choose(QStringLiteral("a"));
    QCOMPARE(selection, QSet<QUuid>{items.at(1).id});
    choose(QStringLiteral("Show All (Clear Filter)"));
    QVERIFY(selection.isEmpty());
}

void TestTimelineView::filtersCombineAndAppendsInsertRows()
{
    DazivState state;
    PopoverViewState viewState;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    const QUuid api = addNamedService(state, QStringLiteral("api"));
    const QUuid ruleA = QUuid::createUuid();
    const QUuid ruleB = QUuid::createUuid();
    TimelineView view(state, viewState, {});
    QVERIFY(view.showsEmptyState());
    QCOMPARE(view.emptyTitle(), QStringLiteral("No events yet"));
    QCOMPARE(view.countText(), QStringLiteral("0 events"));
    // The spy proves appends reach the model without a reset.
    QSignalSpy resets(view.model(), &QAbstractItemModel::modelReset);
    for (int i = 0; i < 40; ++i)
        state.logs().addTimelineEntry(entry(i % 2 ? ruleA : ruleB, i % 4 < 2 ? web : api, QStringLiteral("match %1").arg(i)));
    QCOMPARE(resets.count(), 0);
    QVERIFY(!view.showsEmptyState());
    QCOMPARE(view.countText(), QStringLiteral("40 events"));
    // Filters are set only through viewState; the model and the count text follow.
    viewState.setSelectedTimelineServiceIds({web});
    QCOMPARE(view.model()->rowCount(), 20);
    viewState.setSelectedTimelineRuleIds({ruleA});
    QCOMPARE(view.model()->rowCount(), 10);
    QCOMPARE(view.countText(), QStringLiteral("10 events"));
    QCOMPARE(view.servicesMenu()->label(), QStringLiteral(" web")); // an empty emoji leaves the blank
    state.logs().addTimelineEntry(entry(ruleA, web, QStringLiteral("new")));
    // A new entry that passes both filters appears as the last row.
    QCOMPARE(view.model()->entryAt(view.model()->rowCount() - 1).matchedText, QStringLiteral("new"));
    state.logs().addTimelineEntry(entry(ruleB, web, QStringLiteral("filtered out")));
    // The ruleB entry is filtered out, so 10 earlier rows plus "new" make 11.
    QCOMPARE(view.model()->rowCount(), 11);
    // A selection that matches nothing shows the empty state, which says
    // the events are there but filtered out.
    viewState.setSelectedTimelineServiceIds({QUuid::createUuid()});
    QVERIFY(view.showsEmptyState());
    QCOMPARE(view.emptyTitle(), QStringLiteral("All events are filtered out"));
    QVERIFY(view.emptySubtitle().contains(QStringLiteral("filters")));
    // The store's trim at 1001 entries reaches the list.
    viewState.setSelectedTimelineServiceIds({});
    viewState.setSelectedTimelineRuleIds({});
    // 42 earlier entries plus 1000 pass the trim. The expected count is read from the store, and
    // row 0 shows the model dropped the same entries as the store.
    for (int i = 0; i < 1000; ++i)
        state.logs().addTimelineEntry(entry(ruleA, api, QStringLiteral("bulk %1").arg(i)));
    QCOMPARE(view.model()->rowCount(), int(state.logs().timelineEntries().size()));
    QCOMPARE(view.model()->entryAt(0).id, state.logs().timelineEntries().first().id);
}

void TestTimelineView::rulesMenuListsRulesWithEntries()
{
    DazivState state;
    PopoverViewState viewState;
    StreamRule first;
    first.id = QUuid::createUuid();
    first.name = QStringLiteral("first");
    StreamRule second = first;
    second.id = QUuid::createUuid();
    second.name = QStringLiteral("second");
    state.config().streamRules().assign({first, second});
    TimelineView view(state, viewState, {});
    // Rules are configured but nothing is logged yet, so no rule has entries.
    QVERIFY(view.ruleFilterItems().isEmpty());
    state.logs().addTimelineEntry(entry(second.id, QUuid(), QStringLiteral("x")));
    // An entry whose rule is not configured yields no item.
    state.logs().addTimelineEntry(entry(QUuid::createUuid(), QUuid(), QStringLiteral("rule gone")));
    state.logs().addTimelineEntry(entry(first.id, QUuid(), QStringLiteral("y")));
    QStringList names;
    for (const Item &item : view.ruleFilterItems())
        names.append(item.label);
    // "second" was logged before "first", so the order comes from the configured rules, not from
    // arrival.
    QCOMPARE(names, (QStringList{"first", "second"})); // in the store's order of rules
}

void TestTimelineView::clearKeepsTheSelections()
{
    DazivState state;
    PopoverViewState viewState;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    const QUuid rule = QUuid::createUuid();
    state.logs().addTimelineEntry(entry(rule, web, QStringLiteral("x")));
    viewState.setSelectedTimelineServiceIds({web});
    TimelineView view(state, viewState, {});
    // The selection was set before construction, and the view applies it at once.
    QCOMPARE(view.model()->rowCount(), 1);
    // Clearing empties the store but leaves viewState's selection untouched.
    view.clearTimeline();
    QVERIFY(state.logs().timelineEntries().isEmpty());
    QVERIFY(view.showsEmptyState());
    QCOMPARE(view.emptyTitle(), QStringLiteral("No events yet")); // nothing left to filter
    QCOMPARE(viewState.selectedTimelineServiceIds(), QSet<QUuid>{web});
    // The one selected id against one service item counts as all.
    QCOMPARE(view.servicesMenu()->label(), QStringLiteral("All services")); // one of one item
    QCOMPARE(entries(*view.rulesMenu()), QStringList{QStringLiteral("No rules available")});
}

void TestTimelineView::servicesTitleFollowsTheServiceList()
{
    DazivState state;
    PopoverViewState viewState;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    const QUuid api = addNamedService(state, QStringLiteral("api"));
    TimelineView view(state, viewState, {});
    viewState.setSelectedTimelineServiceIds({web});
    QCOMPARE(view.servicesMenu()->label(), QStringLiteral(" web"));
    // The chosen service is renamed; another one changes and is renamed too.
    renameService(state, web, QStringLiteral("front"));
    QCOMPARE(view.servicesMenu()->label(), QStringLiteral(" front"));
    // Another service changes state and is renamed; the label follows only the selected one.
    state.runs().setRunState(api, ServiceRunState::running, 4242);
    renameService(state, api, QStringLiteral("back"));
    QCOMPARE(view.servicesMenu()->label(), QStringLiteral(" front"));
    // Both chosen are all of them until a third one comes.
    viewState.setSelectedTimelineServiceIds({web, api});
    QCOMPARE(view.servicesMenu()->label(), QStringLiteral("All services"));
    // Two selected of three services read as a count.
    addNamedService(state, QStringLiteral("db"));
    QCOMPARE(view.servicesMenu()->label(), QStringLiteral("2 services"));
    // The selection still holds web's id, but the items are now api and db. Two selected against
    // two items reads as all again, so the label compares counts, not membership.
    state.config().services().remove(web);
    QCOMPARE(view.servicesMenu()->label(), QStringLiteral("All services")); // the numbers match again
}

void TestTimelineView::hexColours_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("plain") << "FF9500" << QColor(0xff, 0x95, 0x00);
    QTest::newRow("number sign") << "#ff9500" << QColor(0xff, 0x95, 0x00);
    QTest::newRow("prefix") << "0x34C759" << QColor(0x34, 0xc7, 0x59);
    QTest::newRow("eight digits take the last six") << "80FF9500" << QColor(0xff, 0x95, 0x00);
    // "12" reads as 0x12, and split as 0xRRGGBB it lands in the blue byte.
    QTest::newRow("stops at the first other character") << "12zz" << QColor(0, 0, 0x12);
    QTest::newRow("unreadable") << "red" << QColor(0, 0, 0);
    QTest::newRow("empty") << "" << QColor(0, 0, 0);
}

void TestTimelineView::hexColours()
{
    QFETCH(QString, text);
    QFETCH(QColor, colour);
    QCOMPARE(colorFromHex(text), colour);
}

void TestTimelineView::rowsDrawTheMatchedTextAsWritten_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("ltr") << Qt::LeftToRight;
    QTest::newRow("rtl") << Qt::RightToLeft;
}

// A row's time, rule and matched text each read as written, from the left,
// in every language: no quote or bracket of the matched line moves.
void TestTimelineView::rowsDrawTheMatchedTextAsWritten()
{
    QFETCH(Qt::LayoutDirection, direction);
    // The direction is application-wide; the guard puts it back to left-to-right even when a check
    // below returns early.
    QGuiApplication::setLayoutDirection(direction);
    const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
    DazivState state;
    PopoverViewState viewState;
    const QString matched = QStringLiteral("Error: Cannot find module 'express'");
    const QUuid service = addNamedService(state, QStringLiteral("web"));
    TimelineEntry row = entry(QUuid::createUuid(), service, matched);
    // A right-to-left rule name between two left-to-right texts is what would reorder runs under
    // bidi layout.
    row.ruleName = QStringLiteral("خطأ");
    state.logs().addTimelineEntry(row);
    TimelineListModel model(state.logs(), viewState);
    QCOMPARE(model.rowCount(), 1);
    TimelineRowDelegate delegate;
    QListView list;
    list.setModel(&model);
    list.setItemDelegate(&delegate);
    list.setFrameShape(QFrame::NoFrame);
    list.resize(700, 40);
    list.show();
    // Waits until the list is exposed, so the delegate has painted before DrawnText reads the
    // viewport.
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const QList<DrawnText::Run> runs = DrawnText::of(list.viewport());
    const QString time = TimelineEntry::timeText(row.timestamp);
    // The runs joined from left to right must give exactly time, rule, then text. The box checks
    // add that none overlaps the next.
    QCOMPARE(DrawnText::leftToRight(runs), time + row.ruleName + matched);
    QVERIFY(DrawnText::boxOf(runs, time).right() < DrawnText::boxOf(runs, row.ruleName).left());
    QVERIFY(DrawnText::boxOf(runs, row.ruleName).right() < DrawnText::boxOf(runs, matched).left());
}

ZORLA_TEST(TestTimelineView)
#include "tst_TimelineView.moc"
