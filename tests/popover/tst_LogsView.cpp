/*
 * Tests the logs page. It covers LogListModel following and trimming the store row by row, the
 * source, level and fingerprint filters together, and scrolling with new lines and with keyboard
 * focus. It also covers the empty-list text, clearing, copy and export with their status message,
 * and the shown export path. The rest covers the link from the statistics panel's picks to the
 * list filter, the filter chip's glyph, the source menu, the statistics button, and the line
 * delegate's painting. Each test builds a DazivState and a PopoverViewState; the view and model
 * read the store and the selected source from them, so most tests drive the state and read the
 * widgets back. A fresh TestEnvironment per test function gives exports an empty root folder, in
 * which the export makes the Downloads folder.
 */
#include "LogFixtures.h"
#include "common/DrawnText.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "popover/PopoverViewState.h"
#include "popover/logs/LogExport.h"
#include "popover/logs/LogLineDelegate.h"
#include "popover/logs/LogListModel.h"
#include "popover/logs/LogStatsPanel.h"
#include "popover/logs/LogStatsRows.h"
#include "popover/logs/LogsView.h"
#include "state/LogAnalytics.h"
#include "state/ParsedLogFields.h"
#include "widgets/AppStyle.h"
#include "widgets/PageFonts.h"
#include "widgets/Palette.h"
#include "widgets/PillButton.h"
#include "widgets/SymbolIcon.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

class TestLogsView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }
    void modelFollowsAppendsAndTrimsWithoutRebuilding();
    void filtersCombine_data();
    void filtersCombine();
    void autoScrollFollowsTheCount();
    void focusedRowStaysInSight();
    void emptyListSaysWhy();
    void clearRemovesOnlyTheSelectedSource();
    void copyWritesTheShownLines();
    void exportWritesIntoDownloads_data();
    void exportWritesIntoDownloads();
    void exportFailureIsReported();
    void shownPathShortensTheHomeFolder_data();
    void shownPathShortensTheHomeFolder();
    void statisticsPickSetsAndClearsTheFilter();
    void fingerprintChipGlyphFollowsThePalette_data();
    void fingerprintChipGlyphFollowsThePalette();
    void earlierMessageTimerClearsANewerMessage();
    void sourceMenuListsServicesAndAttachedProcesses();
    void statisticsButtonWidensAndShowsThePanel();
    void delegatePaintsTheLevelColour();
    void delegateDrawsLinesLeftToRight_data();
    void delegateDrawsLinesLeftToRight();

private:
    // Ids of the rows the model shows.
    static QList<QUuid> shownIds(const LogListModel &model)
    {
        QList<QUuid> ids;
        // Rows are read in model order, so comparisons check order as well as membership.
        for (int row = 0; row < model.rowCount(); ++row)
            ids.append(model.entryAt(row).id);
        return ids;
    }
    std::unique_ptr<TestEnvironment> m_env;
};

void TestLogsView::modelFollowsAppendsAndTrimsWithoutRebuilding()
{
    DazivState state;
    PopoverViewState viewState;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    const QUuid api = addNamedService(state, QStringLiteral("api"));
    viewState.setSelectedLogServiceId(web);
    LogListModel model(state.logs(), viewState);
    // A model that follows the store incrementally inserts and removes rows and never resets.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    // Enough lines to pass both the per-source and the whole-list bounds.
    for (int i = 0; i < 14000; ++i) {
        // i % 3 sends two lines in three to web; the 4667 values of i divisible by 3 go to api,
        // leaving 9333 web lines.
        state.logs().appendLogEntry(makeEntry(i % 3 ? web : api, QStringLiteral("line %1").arg(i), LogLevel::info));
        if (i % 997 == 0) // a rowCount that drifted would show before the end
            QCOMPARE(model.rowCount(), int(state.logs().logEntriesOf(viewState.selectedLogServiceId()).size()));
    }
    // No reset at all: every change reached the model as inserts and removes.
    QCOMPARE(resets.count(), 0);
    // Trims of the store reached the model as row removals.
    QVERIFY(removed.count() > 0);
    // 9333 web appends, each shown as an insert, put the count above 9000; a model batching them
    // into resets would fail here.
    QVERIFY(inserted.count() > 9000);
    QList<QUuid> expected;
    for (const LogEntry &entry : state.logs().logEntriesOf(viewState.selectedLogServiceId()))
        expected.append(entry.id);
    // The same ids, in the same order, as the store keeps for web after its trims.
    QCOMPARE(shownIds(model), expected);
    QVERIFY(model.rowCount() <= LogStore::maxEntriesPerService);
}

void TestLogsView::filtersCombine_data()
{
    QTest::addColumn<bool>("bySource");
    QTest::addColumn<int>("level"); // -1: none
    QTest::addColumn<bool>("byFingerprint");
    QTest::newRow("all") << false << -1 << false;
    QTest::newRow("source") << true << -1 << false;
    QTest::newRow("level") << false << int(LogLevel::error) << false;
    QTest::newRow("fingerprint") << false << -1 << true;
    // All three filters at once must narrow the list the same way as each applied alone.
    QTest::newRow("source, error and fingerprint") << true << int(LogLevel::error) << true;
}

void TestLogsView::filtersCombine()
{
    QFETCH(bool, bySource);
    QFETCH(int, level);
    QFETCH(bool, byFingerprint);
    DazivState state;
    PopoverViewState viewState;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    const QUuid api = addNamedService(state, QStringLiteral("api"));
    // The empty third argument is the Services button's callback, not needed here.
    LogsView view(state, viewState, {});
    const QString timeout = QStringLiteral("request 0x%1 timed out after 30000 ms");
    // Half before the filters are set, half after: both paths must agree.
    const auto feed = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            // Levels cycle through the first three LogLevel values; the error filter must fall
            // among them, which the non-empty check below confirms.
            const LogLevel lineLevel = LogLevel(i % 3);
            // Odd i gives a timeout line with i in hex and even i a served line; i % 4 sends one
            // line in four to api.
            const QString message = i % 2 ? timeout.arg(i, 0, 16) : QStringLiteral("served /index %1").arg(i);
            state.logs().appendLogEntry(makeEntry(i % 4 ? web : api, message, lineLevel));
        }
    };
    feed(0, 1500);
    if (bySource)
        viewState.setSelectedLogServiceId(web);
    if (level >= 0)
        view.setSelectedLevel(LogLevel(level));
    // The expected list is built with the same fingerprintOf, so the test holds whatever part of
    // the line the fingerprint masks.
    const QString fingerprint = ParsedLogFields::fingerprintOf(timeout.arg(0xabc, 0, 16));
    if (byFingerprint) {
        // Picked in the statistics panel the page shows when widened.
        viewState.setExpanded(true);
        // The panel exists only while the page is widened.
        QVERIFY(view.statsPanel());
        // Emitting the panel's signal directly makes a pick without a click.
        Q_EMIT view.statsPanel()->fingerprintPicked(fingerprint);
    }
    feed(1500, 3000);

    QList<QUuid> expected;
    // Expected rows are the store's lines in store order, each passing every active filter.
    for (const LogEntry &entry : state.logs().logEntries()) {
        if (bySource && entry.serviceId != web)
            continue;
        if (level >= 0 && entry.level != LogLevel(level))
            continue;
        if (byFingerprint && ParsedLogFields::fingerprintOf(entry.message) != fingerprint)
            continue;
        expected.append(entry.id);
    }
    // Guards against a combination that empties both lists, which would make the comparison pass
    // without showing anything.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(shownIds(*view.model()), expected);
    // Pending events run first, so the line count text has caught up.
    QCoreApplication::processEvents();
    // A count is grouped the English way ("2,499 lines").
    QCOMPARE(view.lineCountText(), QStringLiteral("%1 lines").arg(QLocale(QLocale::English).toString(qint64(expected.size()))));
}

void TestLogsView::autoScrollFollowsTheCount()
{
    DazivState state;
    PopoverViewState viewState;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    LogsView view(state, viewState, {});
    view.resize(380, 500);
    view.show();
    // Scrolling needs a laid-out, exposed list.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar *bar = view.list()->verticalScrollBar();
    for (int i = 0; i < 500; ++i)
        state.logs().appendLogEntry(makeEntry(web, QStringLiteral("line %1").arg(i), LogLevel::info));
    // 500 lines overflow the 500 px view, so a scroll range appears and the list follows to its
    // end.
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());

    view.setAutoScroll(false);
    // With auto-scroll off, a list moved to the top stays there as 50 lines arrive; the 50 ms wait
    // gives any deferred scroll time to happen.
    bar->setValue(0);
    for (int i = 0; i < 50; ++i)
        state.logs().appendLogEntry(makeEntry(web, QStringLiteral("more %1").arg(i), LogLevel::info));
    QTest::qWait(50);
    QCOMPARE(bar->value(), 0);

    // Switching it on moves the list at the next change, not at once.
    view.setAutoScroll(true);
    QTest::qWait(50);
    QCOMPARE(bar->value(), 0);
    // This line is the change that moves the list to the end.
    state.logs().appendLogEntry(makeEntry(web, QStringLiteral("last"), LogLevel::info));
    QTRY_COMPARE(bar->value(), bar->maximum());
    // Guards against the end check passing on an empty scroll range.
    QVERIFY(bar->maximum() > 0);
}

// While the keys are in the list, the row they move from stays in sight:
// new lines, and old ones the store drops, move the list only as far as that
// row allows, and Down goes to a row on screen; a row the wheel took the list
// away from is not brought back, and one the list scrolled away from while
// the focus was elsewhere comes back into sight with the focus. Without the
// focus, the list follows the newest line again.
void TestLogsView::focusedRowStaysInSight()
{
    DazivState state;
    PopoverViewState viewState;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    // A second focusable button lets the test take the focus away from the list and give it back.
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *other = new QPushButton(QStringLiteral("other"), &window);
    column->addWidget(other);
    auto *view = new LogsView(state, viewState, {}, &window);
    column->addWidget(view);
    window.resize(380, 500);
    window.show();
    window.activateWindow();
    // Focus checks need an active window.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QListView *list = view->list();
    QScrollBar *bar = list->verticalScrollBar();
    const auto append = [&](int count, const QString &prefix) {
        for (int i = 0; i < count; ++i)
            state.logs().appendLogEntry(makeEntry(web, prefix + QString::number(i), LogLevel::info));
    };
    const auto inSight = [list] {
        // In sight means a current index exists and its whole rect lies inside the viewport.
        const QModelIndex current = list->currentIndex();
        return current.isValid() && list->viewport()->rect().contains(list->visualRect(current));
    };
    // The current row's entry id, which stays with its line even as rows above it are removed.
    const auto currentId = [&] { return view->model()->entryAt(list->currentIndex().row()).id; };
    // Short of the store's bound: the next lines make it drop the oldest.
    append(int(LogStore::maxEntriesPerService) - 10, QStringLiteral("line "));
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_COMPARE(bar->value(), bar->maximum());

    // Tab focus leaves a current index, checked in sight before any new lines.
    list->setFocus(Qt::TabFocusReason);
    QVERIFY(list->hasFocus());
    QVERIFY(inSight());
    const QUuid focused = currentId();
    const int rowsBefore = view->model()->rowCount();
    append(30, QStringLiteral("more "));
    // Starting at maxEntriesPerService − 10, 30 more lines end with fewer rows, so the store
    // dropped more than the 30 it gained.
    QVERIFY(view->model()->rowCount() < rowsBefore); // the oldest went
    QTest::qWait(50); // the list moves once the turn's lines are in
    // The current index followed its line through the removals.
    QCOMPARE(currentId(), focused);
    QVERIFY(inSight());
    // Down moves to the next row, which must be on screen too.
    QTest::keyClick(list, Qt::Key_Down);
    QVERIFY(currentId() != focused);
    QVERIFY(inSight());
    // More lines while the list has the focus still keep the current row visible.
    append(5, QStringLiteral("again "));
    QTest::qWait(50);
    QVERIFY(inSight());
    // The wheel may take the list away from that row: new lines do not
    // bring it back.
    view->setAutoScroll(false);
    bar->setValue(0);
    // Scrolled to the top, the current row is out of sight.
    QVERIFY(!inSight());
    append(5, QStringLiteral("read "));
    QTest::qWait(50);
    // Lines arrive, yet the list stays where it was moved.
    QCOMPARE(bar->value(), 0);
    view->setAutoScroll(true);

    // Away from the list, it follows the newest line; back, the row the keys
    // move from shows again.
    other->setFocus(Qt::TabFocusReason);
    // With the focus on the other button, the list follows the 40 new lines to the end, leaving
    // the current row off screen.
    append(40, QStringLiteral("away "));
    QTRY_COMPARE(bar->value(), bar->maximum());
    QVERIFY(!inSight());
    list->setFocus(Qt::TabFocusReason);
    // Checked at once, without retrying: giving the focus back brings the current row into sight
    // straight away.
    QVERIFY(inSight());
}

// An empty list says whether there are no lines yet or the filters hide
// them, in the list's middle and to a screen reader.
void TestLogsView::emptyListSaysWhy()
{
    DazivState state;
    PopoverViewState viewState;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    const QUuid api = addNamedService(state, QStringLiteral("api"));
    LogsView view(state, viewState, {});
    view.resize(380, 400);
    view.show();
    const QString none = QStringLiteral("No log lines yet");
    const QString hidden = QStringLiteral("All lines are filtered out");
    // With no line at all the text says so, both as emptyListText and as the list's accessible
    // description.
    QCOMPARE(view.emptyListText(), none);
    QCOMPARE(view.list()->accessibleDescription(), none);
    // Drawn in the list: something stands out of its shade.
    const QImage empty = view.list()->viewport()->grab().toImage();
    // The corner pixel is taken as the background; more than 30 pixels of another colour mean the
    // text was painted.
    const QRgb shade = empty.pixel(2, 2);
    int drawn = 0;
    for (int y = 0; y < empty.height(); ++y)
        for (int x = 0; x < empty.width(); ++x)
            drawn += empty.pixel(x, y) != shade ? 1 : 0;
    QVERIFY(drawn > 30);

    state.logs().appendLogEntry(makeEntry(web, QStringLiteral("ready"), LogLevel::info));
    // Each check retries, for up to 30 s, until the view has taken in the change.
    QTRY_VERIFY_WITH_TIMEOUT(view.emptyListText().isEmpty(), 30000);
    // Only errors pass, while the one line is info: the filter hides it.
    view.setSelectedLevel(LogLevel::error);
    QTRY_COMPARE_WITH_TIMEOUT(view.emptyListText(), hidden, 30000);
    // Another source without lines has none, filter or not.
    viewState.setSelectedLogServiceId(api);
    QTRY_COMPARE_WITH_TIMEOUT(view.emptyListText(), none, 30000);
    // A line the level hides arrives: now the filter hides it.
    state.logs().appendLogEntry(makeEntry(api, QStringLiteral("hidden"), LogLevel::info));
    QTRY_COMPARE_WITH_TIMEOUT(view.emptyListText(), hidden, 30000);
    state.logs().appendLogEntry(makeEntry(api, QStringLiteral("shown"), LogLevel::error));
    QTRY_VERIFY_WITH_TIMEOUT(view.emptyListText().isEmpty(), 30000);
    // Clearing the selected source leaves it without lines, so the text returns to the no-lines
    // case even with the error filter on.
    view.clearSelectedLogs();
    QTRY_COMPARE_WITH_TIMEOUT(view.emptyListText(), none, 30000);
}

void TestLogsView::clearRemovesOnlyTheSelectedSource()
{
    DazivState state;
    PopoverViewState viewState;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    const QUuid api = addNamedService(state, QStringLiteral("api"));
    // Odd i go to web and even i to api: 150 warn lines each.
    for (int i = 0; i < 300; ++i)
        state.logs().appendLogEntry(makeEntry(i % 2 ? web : api, QStringLiteral("line %1").arg(i), LogLevel::warn));
    viewState.setSelectedLogServiceId(web);
    LogsView view(state, viewState, {});
    // The page shows only web's lines.
    QCOMPARE(view.model()->rowCount(), 150);
    view.clearSelectedLogs();
    QCOMPARE(view.model()->rowCount(), 0);
    // Only web's 150 lines went; api's remain in the store.
    QCOMPARE(state.logs().logEntries().size(), 150);
    QCOMPARE(state.logs().logAnalytics().snapshot(web).totalCount, 150); // the statistics stay
    // Pending events run before the count text is read.
    QCoreApplication::processEvents();
    QCOMPARE(view.lineCountText(), QStringLiteral("0 lines"));
    // No selection means all sources, so api's 150 lines show and a clear then empties the whole
    // store.
    viewState.setSelectedLogServiceId(std::nullopt);
    QCOMPARE(view.model()->rowCount(), 150);
    view.clearSelectedLogs();
    QVERIFY(state.logs().logEntries().isEmpty());
    QCOMPARE(view.model()->rowCount(), 0);
}

void TestLogsView::copyWritesTheShownLines()
{
    DazivState state;
    PopoverViewState viewState;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    LogsView view(state, viewState, {});
    // Copying an empty list leaves an empty clipboard but still reports, with the plural for zero.
    view.copyLogs();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    QCOMPARE(view.exportedMessage(), QStringLiteral("Copied 0 lines"));

    LogEntry first = makeEntry(web, QStringLiteral("disk almost full"), LogLevel::warn);
    // Fixed times make the copied text predictable: the time as HH:mm:ss, the level in capitals in
    // brackets, then the message.
    first.timestamp = QDateTime(QDate(2024, 5, 1), QTime(9, 3, 0));
    LogEntry second = makeEntry(web, QStringLiteral("disk full"), LogLevel::error);
    second.timestamp = QDateTime(QDate(2024, 5, 1), QTime(14, 5, 5));
    state.logs().appendLogEntry(first);
    state.logs().appendLogEntry(makeEntry(web, QStringLiteral("hidden by the level"), LogLevel::info));
    state.logs().appendLogEntry(second);
    // The level filter is an exact match: only the warn line is copied, not the later error line.
    view.setSelectedLevel(LogLevel::warn);
    view.copyLogs();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("09:03:00 [WARN] disk almost full"));
    // One line gives the singular.
    QCOMPARE(view.exportedMessage(), QStringLiteral("Copied 1 line"));
    view.setSelectedLevel(std::nullopt);
    view.copyLogs();
    // With no level filter all three lines are copied, one per text line, the error line last.
    QCOMPARE(QGuiApplication::clipboard()->text().split(QLatin1Char('\n')).last(),
             QStringLiteral("14:05:05 [ERROR] disk full"));
}

void TestLogsView::exportWritesIntoDownloads_data()
{
    QTest::addColumn<QString>("serviceName"); // empty: an attached process is selected
    QTest::addColumn<QString>("prefix");
    // The prefix is daziv-logs- plus the service name in lowercase with spaces and slashes turned
    // into dashes; of two leading dots the first becomes a dash; an attached process is written as
    // all.
    QTest::newRow("my api") << "My API" << "daziv-logs-my-api-";
    QTest::newRow("slash") << "web/api" << "daziv-logs-web-api-";
    QTest::newRow("leading dot") << "..hidden" << "daziv-logs--.hidden-";
    QTest::newRow("attached process") << "" << "daziv-logs-all-";
}

void TestLogsView::exportWritesIntoDownloads()
{
    QFETCH(QString, serviceName);
    QFETCH(QString, prefix);
    DazivState state;
    PopoverViewState viewState;
    QUuid source;
    if (serviceName.isEmpty()) {
        AttachedProcess process;
        process.id = source = QUuid::createUuid();
        process.pid = 4242;
        process.name = QStringLiteral("/usr/bin/worker");
        // The process is added to the run state directly, so it has no service entry.
        state.runs().attachedProcesses().append(process);
    } else {
        source = addNamedService(state, serviceName);
    }
    // Lines of another service are interleaved, so the file must hold only the selected source.
    const QUuid other = addNamedService(state, QStringLiteral("other"));
    for (int i = 0; i < 40; ++i)
        state.logs().appendLogEntry(makeEntry(i % 2 ? source : other, QStringLiteral("line %1").arg(i), LogLevel::info));
    viewState.setSelectedLogServiceId(source);
    LogsView view(state, viewState, {});
    const QString downloads = m_env->root() + QStringLiteral("/Downloads");
    QVERIFY(!QDir(downloads).exists()); // made by the export
    view.exportLogs();
    const QStringList files = QDir(downloads).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY2(files.first().startsWith(prefix), qPrintable(files.first()));
    // The name ends with the export time as -yyyy-MM-dd_HHmmss.log.
    QVERIFY(QRegularExpression(QStringLiteral("-\\d{4}-\\d\\d-\\d\\d_\\d{6}\\.log$")).match(files.first()).hasMatch());
    QFile file(downloads + QLatin1Char('/') + files.first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The file holds exactly the model's text, as UTF-8.
    QCOMPARE(QString::fromUtf8(file.readAll()), view.model()->logText());
    QCOMPARE(view.model()->rowCount(), 20);
    // The status names the folder as well as the file.
    QCOMPARE(view.exportedMessage(), QStringLiteral("Saved to ~/Downloads/") + files.first());
}

void TestLogsView::exportFailureIsReported()
{
    DazivState state;
    PopoverViewState viewState;
    // A file where the Downloads folder should be: it cannot be made.
    QFile blocker(m_env->root() + QStringLiteral("/Downloads"));
    // An empty regular file is created and closed before the view exists.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    LogsView view(state, viewState, {});
    view.exportLogs();
    QCOMPARE(view.exportedMessage(), QStringLiteral("Export failed"));
    // An empty folder argument gives the noFolder outcome.
    QCOMPARE(LogExport::write(QStringLiteral("x"), QString(), QStringLiteral("f.log")).outcome,
             LogExport::Result::Outcome::noFolder);
}

void TestLogsView::shownPathShortensTheHomeFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("shown");
    // The home folder becomes ~ only when the path goes on past it at a slash; a trailing slash on
    // home is ignored, a sibling folder whose name merely begins with home's name is kept whole,
    // and a home of / is left as is.
    QTest::newRow("under home") << "/home/ann/Downloads/a.log" << "/home/ann" << "~/Downloads/a.log";
    QTest::newRow("home with a slash") << "/home/ann/Downloads/a.log" << "/home/ann/" << "~/Downloads/a.log";
    QTest::newRow("a sibling of home") << "/home/anna/Downloads/a.log" << "/home/ann" << "/home/anna/Downloads/a.log";
    QTest::newRow("elsewhere") << "/srv/logs/a.log" << "/home/ann" << "/srv/logs/a.log";
    QTest::newRow("home is the root") << "/Downloads/a.log" << "/" << "/Downloads/a.log";
}

void TestLogsView::shownPathShortensTheHomeFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, home);
    QFETCH(QString, shown);
    QCOMPARE(LogExport::shownPath(path, home), shown);
}

void TestLogsView::statisticsPickSetsAndClearsTheFilter()
{
    DazivState state;
    PopoverViewState viewState;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    state.logs().appendLogEntry(makeEntry(web, QStringLiteral("user 1234567 logged in"), LogLevel::info));
    state.logs().appendLogEntry(makeEntry(web, QStringLiteral("cache warmed"), LogLevel::info));
    viewState.setSelectedLogServiceId(web);
    LogsView view(state, viewState, {});
    view.show();
    // The chip shows the active fingerprint filter and clears it when clicked.
    auto *chip = view.findChild<PillButton *>(QStringLiteral("fingerprint-chip"));
    viewState.setExpanded(true);
    LogStatsPanel *panel = view.statsPanel();
    QVERIFY(panel);
    // A click on a recurring message of the panel narrows the page's list.
    const QString loggedIn = ParsedLogFields::fingerprintOf(QStringLiteral("user 7654321 logged in"));
    MessageRow *row = nullptr;
    for (MessageRow *candidate : panel->findChildren<MessageRow *>())
        if (candidate->fingerprint() == loggedIn)
            row = candidate;
    QVERIFY(row);
    row->click();
    QCOMPARE(view.fingerprintFilter(), loggedIn);
    // Only the logged-in line remains.
    QCOMPARE(view.model()->rowCount(), 1);
    QVERIFY(chip->isVisible());
    // Another level keeps the group.
    view.setSelectedLevel(LogLevel::info);
    QCOMPARE(view.model()->rowCount(), 1);
    // Clicking the picked row again withdraws the filter, showing both lines and hiding the chip.
    row->click(); // takes the pick back
    QCOMPARE(view.model()->rowCount(), 2);
    QVERIFY(!chip->isVisible());
    // A panel made anew (narrowed, widened again) still reaches the page.
    viewState.setExpanded(false);
    viewState.setExpanded(true);
    // Narrowing destroyed the old panel and widening made a new one.
    QVERIFY(view.statsPanel() && view.statsPanel() != panel);
    // The new panel's signal reaches the page as well; the string is taken as the filter
    // unchanged.
    Q_EMIT view.statsPanel()->fingerprintPicked(QStringLiteral("cache warmed"));
    QCOMPARE(view.fingerprintFilter(), QStringLiteral("cache warmed"));
    // A click on the chip clears the filter.
    QTest::mouseClick(chip, Qt::LeftButton);
    QVERIFY(view.fingerprintFilter().isEmpty());
    QVERIFY(!chip->isVisible());
}

void TestLogsView::fingerprintChipGlyphFollowsThePalette_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// The chip's filter glyph is drawn in the text's colour of the appearance,
// with its lines cut out of the disc, not as a solid blob.
void TestLogsView::fingerprintChipGlyphFollowsThePalette()
{
    QFETCH(bool, dark);
    DazivState state;
    PopoverViewState viewState;
    LogsView view(state, viewState, {});
    // The palettes come from AppStyle, so both appearances are checked.
    view.setPalette(dark ? AppStyle::darkPalette() : AppStyle::lightPalette());
    view.show();
    auto *chip = view.findChild<PillButton *>(QStringLiteral("fingerprint-chip"));
    QVERIFY(chip);
    // Shown even without a filter, so the glyph can be grabbed.
    chip->show();
    const QImage image = chip->grab().toImage();
    const int glyph = SymbolIcon::glyphSize(chip->look().leadingPixelSize);
    // The glyph box starts at the chip's leading padding and is centred vertically, one pixel
    // lower.
    const QRect box(chip->look().padding.left(), chip->height() / 2 - glyph / 2 + 1, glyph, glyph);
    const int text = SystemColors::primary(chip->palette()).lightness();
    // The background is sampled 2 px left of the glyph and must differ from the text by more than
    // 100 in lightness, so the counts below can tell the two apart.
    const int background = QColor(image.pixel(box.left() - 2, box.center().y())).lightness();
    QVERIFY(qAbs(text - background) > 100);
    int glyphPixels = 0;
    int cutOut = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const int l = QColor(image.pixel(x, y)).lightness();
            // Within 50 of the text's lightness counts as glyph.
            glyphPixels += qAbs(l - text) < 50 ? 1 : 0;
            // Inside the disc: the lines show the chip's background.
            if (box.adjusted(2, 2, -2, -2).contains(x, y))
                cutOut += qAbs(l - background) < 50 ? 1 : 0;
        }
    }
    // At least 20 glyph pixels, and 3 background pixels inside the inset disc: the glyph is drawn
    // and has lines cut out of it.
    QVERIFY2(glyphPixels >= 20, qPrintable(QString::number(glyphPixels)));
    QVERIFY2(cutOut >= 3, qPrintable(QString::number(cutOut)));
}

void TestLogsView::earlierMessageTimerClearsANewerMessage()
{
    DazivState state;
    PopoverViewState viewState;
    LogsView view(state, viewState, {});
    // Messages clear 300 ms after they are set.
    view.setMessageDuration(300);
    // The copy at time 0 schedules its clear at about 300 ms.
    view.copyLogs();
    QTest::qWait(150);
    // The export at about 150 ms replaces the message; with no sources the file is named after
    // all.
    view.exportLogs();
    // The export's own clear would come near 450 ms, beyond the 250 ms wait below.
    QVERIFY(view.exportedMessage().startsWith(QStringLiteral("Saved to ~/Downloads/daziv-logs-all-")));
    // The copy's clearing, due first, takes the export's message with it.
    QTRY_VERIFY_WITH_TIMEOUT(view.exportedMessage().isEmpty(), 250);
}

void TestLogsView::sourceMenuListsServicesAndAttachedProcesses()
{
    DazivState state;
    PopoverViewState viewState;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    LogsView view(state, viewState, {});
    auto *source = view.findChild<PillButton *>(QStringLiteral("source-menu"));
    // With no source chosen the button reads All.
    QCOMPARE(source->label(), QStringLiteral("All"));
    // The menu is filled when about to show, so the signal is emitted by hand to build it.
    Q_EMIT source->menu()->aboutToShow();
    QStringList titles;
    for (QAction *action : source->menu()->actions())
        titles.append(action->text());
    QCOMPARE(titles, (QStringList{"All", "web"}));

    AttachedProcess built;
    built.id = QUuid::createUuid();
    built.pid = 321;
    built.name = QStringLiteral("/x/y/Demo");
    built.command = QStringLiteral("/Users/me/Library/Developer/Xcode/DerivedData/Demo-abc/Build/Products/Demo.app/Demo");
    AttachedProcess plain;
    plain.id = QUuid::createUuid();
    plain.pid = 99;
    plain.name = QStringLiteral("/usr/bin/node");
    // Two attached processes replace any earlier list.
    state.runs().attachedProcesses().assign({built, plain});
    Q_EMIT source->menu()->aboutToShow();
    titles.clear();
    for (QAction *action : source->menu()->actions())
        titles.append(action->isSeparator() ? QStringLiteral("--") : action->text());
    // Services come first, then a separator and one entry per attached process, marked with 📎 and
    // followed by its PID; node is the last part of /usr/bin/node.
    QCOMPARE(titles, (QStringList{"All", "web", "--", "📎 Demo (PID 321)", "📎 node (PID 99)"}));
    // Index 4 is the node entry, after All, web, the separator and Demo.
    source->menu()->actions().at(4)->trigger();
    QCOMPARE(viewState.selectedLogServiceId(), std::optional<QUuid>(plain.id));
    // The button's label leaves out the PID.
    QCOMPARE(source->label(), QStringLiteral("📎 node"));
    source->menu()->actions().at(1)->trigger();
    QCOMPARE(source->label(), QStringLiteral("web"));
    // A renamed source is named anew; another service's rename leaves it.
    renameService(state, web, QStringLiteral("front"));
    QCOMPARE(source->label(), QStringLiteral("front"));
    renameService(state, addNamedService(state, QStringLiteral("api")), QStringLiteral("back"));
    QCOMPARE(source->label(), QStringLiteral("front"));
    // A source that has gone reads as all, while its lines stay selected.
    state.config().services().remove(web);
    QCOMPARE(source->label(), QStringLiteral("All"));
    QCOMPARE(viewState.selectedLogServiceId(), std::optional<QUuid>(web));
}

void TestLogsView::statisticsButtonWidensAndShowsThePanel()
{
    DazivState state;
    PopoverViewState viewState;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    bool backPressed = false;
    // The callback records a press of the Services button.
    LogsView view(state, viewState, [&] { backPressed = true; });
    view.show();
    // There is no panel while the page is narrow.
    QVERIFY(!view.statsPanel());
    // Buttons are collected once; byName returns the first visible one with the given accessible
    // name, or null.
    auto buttons = view.findChildren<QAbstractButton *>();
    const auto byName = [&](const QString &name) {
        for (QAbstractButton *button : buttons)
            if (button->accessibleName() == name && button->isVisible())
                return button;
        return static_cast<QAbstractButton *>(nullptr);
    };
    QVERIFY(byName(QStringLiteral("Show Statistics")));
    byName(QStringLiteral("Show Statistics"))->click();
    QVERIFY(viewState.isExpanded());
    QVERIFY(view.statsPanel());
    // The panel takes the fixed panelWidth.
    QCOMPARE(view.statsPanel()->width(), LogStatsPanel::panelWidth);
    QVERIFY(byName(QStringLiteral("Hide Statistics")));
    // Only one of Show and Hide is visible at a time.
    QVERIFY(!byName(QStringLiteral("Show Statistics")));
    viewState.setSelectedLogServiceId(web);
    byName(QStringLiteral("Hide Statistics"))->click();
    QVERIFY(!viewState.isExpanded());
    // Hiding destroys the panel: statsPanel returns null again.
    QVERIFY(!view.statsPanel());
    byName(QStringLiteral("Services"))->click();
    QVERIFY(backPressed);
}

void TestLogsView::delegatePaintsTheLevelColour()
{
    DazivState state;
    PopoverViewState viewState;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    // Wide M glyphs put many pixels of the message on the image.
    state.logs().appendLogEntry(makeEntry(web, QStringLiteral("MMMMMMMMMMMMMMMM failure"), LogLevel::error));
    LogListModel model(state.logs(), viewState);
    LogLineDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 300, delegate.sizeHint(option, model.index(0)).height());
    // A row is one mono 9 line plus 1 px.
    QCOMPARE(option.rect.height(), QFontMetrics(PageFonts::mono(9)).height() + 1);
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    // A white background lets coloured pixels stand out.
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate.paint(&painter, option, model.index(0));
    painter.end();
    // The message is drawn in red: pixels whose red clearly dominates.
    int reddish = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c(image.pixel(x, y));
            // A pixel counts when its red exceeds both green and blue by more than 60.
            reddish += c.red() > c.green() + 60 && c.red() > c.blue() + 60 ? 1 : 0;
        }
    }
    QVERIFY(reddish > 20);
}

void TestLogsView::delegateDrawsLinesLeftToRight_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<QString>("message");
    // The three messages hold brackets, slashes, quotes, parentheses and a right-to-left word, and
    // each is drawn under both application directions.
    const QString access = QStringLiteral(R"(127.0.0.1 - [14/Dec/2026:10:00:00 +0000] "GET /api/users?page=2 HTTP/1.1" 200 (12ms))");
    const QString path = QStringLiteral("wrote /var/log/app/ (3 files) -> ./out/");
    const QString arabic = QStringLiteral("خطأ: connection refused [port 5432]");
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        const char *name = direction == Qt::LeftToRight ? "ltr" : "rtl";
        QTest::addRow("%s/access", name) << direction << access;
        QTest::addRow("%s/path", name) << direction << path;
        QTest::addRow("%s/arabic", name) << direction << arabic;
    }
}

// In every language a log line reads as written, from the left: the time in
// its column at the left, the line after it, nothing drawn over the other and
// no bracket, slash or quote moved.
void TestLogsView::delegateDrawsLinesLeftToRight()
{
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(QString, message);
    QGuiApplication::setLayoutDirection(direction);
    const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
    DazivState state;
    PopoverViewState viewState;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    state.logs().appendLogEntry(makeEntry(web, message, LogLevel::info));
    LogListModel model(state.logs(), viewState);
    const LogEntry &entry = model.entryAt(0);
    // The time is written the way LogEntry's formatter writes it, so the expected drawn text can
    // be built.
    const QString time = LogEntry::timeFormatter().string(entry.timestamp);
    // Drawn on the screen as the logs page draws it: a list of its own
    // direction, left to right.
    LogLineDelegate delegate;
    QListView list;
    list.setLayoutDirection(Qt::LeftToRight);
    list.setModel(&model);
    list.setItemDelegate(&delegate);
    list.setFrameShape(QFrame::NoFrame);
    list.resize(700, 40);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    const QList<DrawnText::Run> runs = DrawnText::of(list.viewport());
    // Reading every run from the left gives the time followed directly by the message, so no
    // character was reordered.
    QCOMPARE(DrawnText::leftToRight(runs), time + message);
    const QRectF timeBox = DrawnText::boxOf(runs, time);
    const QRectF lineBox = DrawnText::boxOf(runs, message);
    // The time starts at the delegate's horizontal padding, rounded to whole pixels.
    QCOMPARE(qRound(timeBox.left()), LogLineDelegate::horizontalPadding);
    // The message starts at least spacing past the time's right edge, with 1 px of slack.
    QVERIFY2(lineBox.left() >= timeBox.right() + LogLineDelegate::spacing - 1,
             qPrintable(QStringLiteral("time %1..%2, line from %3").arg(timeBox.left()).arg(timeBox.right()).arg(lineBox.left())));
}

ZORLA_TEST(TestLogsView)
#include "tst_LogsView.moc"
