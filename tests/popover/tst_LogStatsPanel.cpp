/*
 * Tests the statistics side panel of the logs page and the pieces it draws with. It covers the
 * rate chart's bar geometry, the short number and percent texts, and the placeholder. It also
 * covers the sections built from a service's analytics snapshot, muting a subsystem, picking a
 * recurring message, the deferred redraw, and the direction-aware layout of message and level
 * rows. Each test feeds lines through the state's LogStore and reads the panel back through its
 * child widgets and accessors. init and cleanup give every test function its own TestEnvironment,
 * made before it runs and dropped after.
 */
#include "LogFixtures.h"
#include "common/DrawnText.h"
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/NumberTexts.h"
#include "popover/logs/LogStatsPanel.h"
#include "popover/logs/LogStatsRows.h"
#include "popover/logs/RateChart.h"
#include "popover/logs/StatsFormat.h"
#include "state/LogAnalytics.h"
#include "widgets/PillButton.h"
#include "widgets/ToneLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using Bucket = LogAnalytics::RateBucket;

class TestLogStatsPanel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }
    void chartBars_data();
    void chartBars();
    void figuresAreWritten_data();
    void figuresAreWritten();
    void placeholderUntilTheSourceHasLines();
    void sectionsFollowTheSnapshot();
    void muteSilencesTheSubsystem();
    void pickingAMessagePostsTheFilter();
    void busyLogRedrawsAtMostEveryTenthOfASecond();
    void messageRowKeepsItsPartsApart_data();
    void messageRowKeepsItsPartsApart();

private:
    // Builds a line carrying an OS log level and a subsystem, which the level and subsystem
    // sections read; the plain level is derived with LogEntry::levelFor so the two levels agree.
    static LogEntry unified(const QUuid &source, OsLogLevel osLevel, const QString &subsystem, const QString &message)
    {
        LogEntry entry = makeEntry(source, message, LogEntry::levelFor(osLevel));
        entry.osLevel = osLevel;
        entry.subsystem = subsystem;
        entry.category = QStringLiteral("net");
        return entry;
    }
    template <typename T>
    static QList<T *> visible(const LogStatsPanel &panel)
    {
        QList<T *> result;
        // findChildren also returns rows the panel holds hidden, so counts and order here come
        // only from rows on show, in findChildren order.
        for (T *row : panel.findChildren<T *>())
            if (!row->isHidden())
                result.append(row);
        return result;
    }
    std::unique_ptr<TestEnvironment> m_env;
};

void TestLogStatsPanel::chartBars_data()
{
    // Each bucket's leading member is left default; the next two are the line total and the error
    // count, as the 40/40 column shows by an error bar filling its whole total.
    QTest::addColumn<QList<Bucket>>("buckets");
    QTest::addColumn<QList<QRectF>>("totals");
    // The expected rects put the baseline at y 42 with 40 px for the largest total: 10 of 40 is 10
    // px high from y 32, 20 is 20 px from y 22, and a zero total still gets a 1 px stub at y 41;
    // errors scale by the same largest total, so 5 errors make 5 px from y 37.
    QTest::addColumn<QList<QRectF>>("errors"); // a null rect: no error bar
    // 100 px wide: four columns of 24.25 px with 1 px between them.
    QTest::newRow("scaled to the largest total")
        << QList<Bucket>{{{}, 10, 0}, {{}, 40, 40}, {{}, 20, 5}, {{}, 0, 0}}
        << QList<QRectF>{{0, 32, 24.25, 10}, {25.25, 2, 24.25, 40}, {50.5, 22, 24.25, 20}, {75.75, 41, 24.25, 1}}
        << QList<QRectF>{{}, {25.25, 2, 24.25, 40}, {50.5, 37, 24.25, 5}, {}};
    // Two columns of (100 − 1) / 2 = 49.5 px. 1000 lines take the full 40 px, while 1 line or 1
    // error would scale to 0.04 px yet each is drawn 1 px high; a column with no errors gets no
    // error bar.
    QTest::newRow("tiny counts stay visible")
        << QList<Bucket>{{{}, 1000, 1}, {{}, 1, 0}}
        << QList<QRectF>{{0, 2, 49.5, 40}, {50.5, 41, 49.5, 1}} << QList<QRectF>{{0, 41, 49.5, 1}, {}};
    // With every total zero, each column is still a 1 px stub and none has an error bar.
    QTest::newRow("no lines at all") << QList<Bucket>{{{}, 0, 0}, {{}, 0, 0}}
                                     << QList<QRectF>{{0, 41, 49.5, 1}, {50.5, 41, 49.5, 1}} << QList<QRectF>{{}, {}};
}

void TestLogStatsPanel::chartBars()
{
    QFETCH(QList<Bucket>, buckets);
    QFETCH(QList<QRectF>, totals);
    QFETCH(QList<QRectF>, errors);
    // 100 is the width handed to the chart; one bar is expected per bucket.
    const QList<RateChart::Bar> bars = RateChart::bars(buckets, 100);
    QCOMPARE(bars.size(), totals.size());
    for (qsizetype i = 0; i < bars.size(); ++i) {
        QCOMPARE(bars.at(i).total, totals.at(i));
        // An absent error bar is turned into a null rect so it compares equal to the data's {}
        // entries.
        QCOMPARE(bars.at(i).errors.value_or(QRectF()), errors.at(i));
        // Errors are part of the total: their bar lies inside it.
        if (bars.at(i).errors)
            QVERIFY(bars.at(i).total.contains(*bars.at(i).errors));
    }
}

void TestLogStatsPanel::figuresAreWritten_data()
{
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("text");
    // Counts up to 9999 are written whole; from 10000 they become thousands with one decimal, so
    // 12345 gives 12.3k.
    QTest::newRow("small") << qint64(42) << "42";
    QTest::newRow("largest plain") << qint64(9999) << "9999";
    QTest::newRow("ten thousand") << qint64(10000) << "10.0k";
    QTest::newRow("rounded") << qint64(12345) << "12.3k";
}

void TestLogStatsPanel::figuresAreWritten()
{
    QFETCH(qint64, count);
    QFETCH(QString, text);
    QCOMPARE(StatsFormat::count(count), text);
    // share(1, 3) is about 0.333, written as 33%; a zero denominator gives a share of 0; rates
    // keep one decimal, so 3.14 becomes 3.1/s.
    QCOMPARE(StatsFormat::percent(StatsFormat::share(1, 3)), QStringLiteral("33%"));
    QCOMPARE(StatsFormat::share(5, 0), 0.0);
    QCOMPARE(StatsFormat::rate(3.14), QStringLiteral("3.1/s"));
}

void TestLogStatsPanel::placeholderUntilTheSourceHasLines()
{
    DazivState state;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    // Made without a service, the panel can only ask for one.
    LogStatsPanel panel(state.logs(), std::nullopt);
    const auto placeholder = [&] { return panel.findChild<QLabel *>(QStringLiteral("placeholder-text")); };
    panel.show();
    QVERIFY(placeholder()->isVisible());
    QCOMPARE(placeholder()->text(), QStringLiteral("Select a service to see its statistics"));
    // A chosen service that has no lines yet gets a second text.
    panel.setServiceId(web);
    QCOMPARE(placeholder()->text(), QStringLiteral("Waiting for log data…"));
    state.logs().appendLogEntry(makeEntry(web, QStringLiteral("first"), LogLevel::info));
    // The panel updates on a delayed redraw, so the check retries until the placeholder hides.
    QTRY_VERIFY(!placeholder()->isVisible());
}

void TestLogStatsPanel::sectionsFollowTheSnapshot()
{
    DazivState state;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    // 12 subsystems, one of them loud; errors and faults; one recurring message.
    for (int i = 0; i < 12; ++i) {
        // sub00 gets 31 lines (n from 0 to 30) and each other subsystem 2, so 31 + 11 × 2 = 53
        // info lines; every message carries a fresh UUID, so the texts differ while sharing one
        // fingerprint.
        for (int n = 0; n <= (i == 0 ? 30 : 1); ++n)
            state.logs().appendLogEntry(unified(web, OsLogLevel::info, QStringLiteral("sub%1").arg(i, 2, 10, QLatin1Char('0')),
                                         QStringLiteral("request %1 done").arg(QUuid::createUuid().toString(QUuid::WithoutBraces))));
    }
    // The error and the fault go to sub00 too, lifting it to 33 lines and the total to 55.
    state.logs().appendLogEntry(unified(web, OsLogLevel::error, QStringLiteral("sub00"), QStringLiteral("boom")));
    state.logs().appendLogEntry(unified(web, OsLogLevel::fault, QStringLiteral("sub00"), QStringLiteral("crash")));
    LogStatsPanel panel(state.logs(), web);
    panel.resize(280, 900);
    panel.show();
    // The overview cells are read by position: the first holds the total, 55, and the third 2, the
    // count the error and the fault line make together.
    const QList<OverviewCell *> cells = panel.findChildren<OverviewCell *>();
    QCOMPARE(cells.at(0)->value(), QStringLiteral("55"));
    QCOMPARE(cells.at(2)->value(), QStringLiteral("2"));
    QList<OsLogLevel> levels;
    for (LevelRow *row : visible<LevelRow>(panel))
        levels.append(row->level());
    // Only the three levels that have lines get a visible row, info first.
    QCOMPARE(levels, (QList<OsLogLevel>{OsLogLevel::info, OsLogLevel::error, OsLogLevel::fault}));
    const QList<SubsystemRow *> subsystems = visible<SubsystemRow>(panel);
    // With 12 subsystems and shownSubsystems rows listed, the rest go into a "+N more" label, so
    // the "+2 more" checked below holds when shownSubsystems is 10; sub00, with the most lines,
    // comes first.
    QCOMPARE(subsystems.size(), LogStatsPanel::shownSubsystems);
    QCOMPARE(subsystems.first()->name(), QStringLiteral("sub00"));
    bool more = false;
    for (ToneLabel *label : panel.findChildren<ToneLabel *>())
        more = more || (!label->isHidden() && label->text() == QStringLiteral("+2 more"));
    QVERIFY(more);
    const QList<MessageRow *> messages = visible<MessageRow>(panel);
    // Three message groups: the 53 request lines under one fingerprint with the UUID replaced by
    // *, plus "boom" and "crash"; the largest group is listed first.
    QCOMPARE(messages.size(), 3);
    QCOMPARE(messages.first()->fingerprint(), QStringLiteral("request * done"));
}

void TestLogStatsPanel::muteSilencesTheSubsystem()
{
    DazivState state;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    state.logs().appendLogEntry(unified(web, OsLogLevel::info, QStringLiteral("chatty"), QStringLiteral("hello")));
    LogStatsPanel panel(state.logs(), web);
    panel.show();
    SubsystemRow *row = visible<SubsystemRow>(panel).first();
    QCOMPARE(row->muteButton()->accessibleName(), QStringLiteral("Silence chatty")); // says which subsystem
    // The spy is made after the first check, so it counts only what the click causes.
    QSignalSpy revisions(&state.logs(), &LogStore::analyticsRevisionChanged);
    row->muteButton()->click();
    // One click makes exactly one analytics revision.
    QCOMPARE(revisions.count(), 1);
    QVERIFY(state.logs().logAnalytics().silencedSubsystems(web).contains(QStringLiteral("chatty")));
    QCOMPARE(row->muteButton()->accessibleName(), QStringLiteral("Unmute chatty"));
    // Still counted, no longer listed.
    state.logs().appendLogEntry(unified(web, OsLogLevel::info, QStringLiteral("chatty"), QStringLiteral("again")));
    // The muted line is not stored, so the store still holds only the first line, while the
    // snapshot counts both.
    QCOMPARE(state.logs().logEntries().size(), 1);
    QCOMPARE(state.logs().logAnalytics().snapshot(web).totalCount, 2);
    row->muteButton()->click();
    // A second click unmutes, leaving the service with no silenced subsystem.
    QVERIFY(state.logs().logAnalytics().silencedSubsystems(web).isEmpty());
}

void TestLogStatsPanel::pickingAMessagePostsTheFilter()
{
    DazivState state;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    state.logs().appendLogEntry(makeEntry(web, QStringLiteral("alpha"), LogLevel::info));
    state.logs().appendLogEntry(makeEntry(web, QStringLiteral("beta"), LogLevel::info));
    LogStatsPanel panel(state.logs(), web);
    panel.show();
    QStringList posted;
    // Every emitted fingerprint is recorded in order, including the empty one that withdraws a
    // pick.
    connect(&panel, &LogStatsPanel::fingerprintPicked, &panel, [&](const QString &fingerprint) { posted.append(fingerprint); });
    const QList<MessageRow *> rows = visible<MessageRow>(panel);
    // The first push button among the panel's children is taken as the clear button; it stays
    // hidden while nothing is picked.
    auto *clear = panel.findChild<QPushButton *>();
    QVERIFY(clear->isHidden());
    rows.at(0)->click();
    rows.at(1)->click(); // moves the pick
    QVERIFY(rows.at(1)->isPicked() && !rows.at(0)->isPicked());
    rows.at(1)->click(); // takes it back
    // Three posts so far: the first row's fingerprint, the second row's, then an empty string for
    // withdrawing it.
    QCOMPARE(posted, (QStringList{rows.at(0)->fingerprint(), rows.at(1)->fingerprint(), QString()}));
    // Picking again posts a fourth fingerprint and shows the clear button.
    rows.at(0)->click();
    QVERIFY(!clear->isHidden());
    clear->click(); // clears the pick without telling the logs page
    QVERIFY(!panel.selectedFingerprint());
    // Still 4: the clear button emits nothing.
    QCOMPARE(posted.size(), 4);
    QVERIFY(clear->isHidden());
}

void TestLogStatsPanel::busyLogRedrawsAtMostEveryTenthOfASecond()
{
    DazivState state;
    const QUuid web = addNamedService(state, QStringLiteral("web"));
    LogStatsPanel panel(state.logs(), web);
    // Read after construction, so only redraws caused by the lines below count.
    const int before = panel.redrawCount();
    for (int i = 0; i < 2000; ++i)
        state.logs().appendLogEntry(makeEntry(web, QStringLiteral("line %1").arg(i), LogLevel::info));
    // 2000 synchronous appends cause no redraw while they run; the redraw waits on a timer.
    QCOMPARE(panel.redrawCount(), before);
    // Exactly one redraw follows, covering all 2000 lines.
    QTRY_COMPARE(panel.redrawCount(), before + 1);
    // Twice the delay passes with no new lines, and no second redraw comes.
    QTest::qWait(2 * LogStatsPanel::redrawDelayMs);
    QCOMPARE(panel.redrawCount(), before + 1);
    // That single redraw saw every line: the total cell reads 2000, below the 10000 at which
    // counts switch to thousands.
    QCOMPARE(panel.findChildren<OverviewCell *>().first()->value(), QStringLiteral("2000"));
}

void TestLogStatsPanel::messageRowKeepsItsPartsApart_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("left to right") << Qt::LeftToRight;
    QTest::newRow("right to left") << Qt::RightToLeft;
}

// A top message's rank, text and count each in a place of their own, in a
// right-to-left language too, and the text in its own order.
void TestLogStatsPanel::messageRowKeepsItsPartsApart()
{
    QFETCH(Qt::LayoutDirection, direction);
    QGuiApplication::setLayoutDirection(direction);
    // The direction is application-wide; the guard puts it back to left-to-right even when a check
    // fails, so later tests start from it.
    const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
    MessageRow row;
    LogAnalytics::FingerprintEntry entry;
    entry.id = QStringLiteral("error: database connection lost");
    entry.sample = QStringLiteral("ERROR: database connection lost");
    entry.count = 28;
    // Rank 1 for an entry of 28 lines; the row is expected to draw the sample, which differs from
    // the id only in case.
    row.setFigures(1, entry, false);
    // Sized as a layout would size it at 256 px wide, so all three parts get drawn.
    row.resize(256, row.heightForWidth(256));
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    // DrawnText::of records the text runs the row painted with their boxes; boxOf finds one
    // string's box, and an empty box means the string was not drawn.
    const QList<DrawnText::Run> runs = DrawnText::of(&row);
    const QRectF rank = DrawnText::boxOf(runs, QStringLiteral("#1"));
    const QRectF sample = DrawnText::boxOf(runs, entry.sample);
    const QRectF count = DrawnText::boxOf(runs, NumberTexts::occurrences(entry.count));
    QVERIFY(!rank.isEmpty() && !sample.isEmpty() && !count.isEmpty());
    // Two boxes are apart when one ends where the other begins or before it, with 0.5 px allowed
    // for rounding.
    const auto apart = [](const QRectF &a, const QRectF &b) { return a.right() <= b.left() + 0.5 || b.right() <= a.left() + 0.5; };
    QVERIFY2(apart(rank, sample) && apart(sample, count) && apart(rank, count),
             qPrintable(QStringLiteral("rank %1–%2, text %3–%4, count %5–%6")
                            .arg(rank.left()).arg(rank.right()).arg(sample.left()).arg(sample.right())
                            .arg(count.left()).arg(count.right())));
    // The rank next to the text on the side the language reads from.
    QCOMPARE(rank.left() < sample.left(), direction == Qt::LeftToRight);
    // With the directional isolate marks U+2066 and U+2069 removed, the runs read from the left
    // must contain the sample unchanged, so no part of it was reordered.
    QCOMPARE(DrawnText::leftToRight(runs).remove(QChar(0x2066)).remove(QChar(0x2069)).contains(entry.sample), true);

    // A level's row reads from the same side: its level, then its count.
    LevelRow level;
    // Error level with 28 lines and 0.25; the row is expected to draw the level as "E" and the
    // count as "28".
    level.setFigures(OsLogLevel::error, 28, 0.25);
    level.resize(256, level.height());
    level.show();
    QVERIFY(QTest::qWaitForWindowExposed(&level));
    const QList<DrawnText::Run> levelRuns = DrawnText::of(&level);
    const QRectF code = DrawnText::boxOf(levelRuns, QStringLiteral("E"));
    const QRectF figure = DrawnText::boxOf(levelRuns, QStringLiteral("28"));
    QVERIFY(!code.isEmpty() && !figure.isEmpty());
    // The code sits left of the count only in left-to-right, the same side as the message row's
    // rank.
    QCOMPARE(code.left() < figure.left(), direction == Qt::LeftToRight);
}

ZORLA_TEST(TestLogStatsPanel)
#include "tst_LogStatsPanel.moc"
