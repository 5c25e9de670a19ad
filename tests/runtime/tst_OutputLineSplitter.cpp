/*
 * Tests a splitter that turns raw byte reads into decoded text lines. Each case feeds its reads
 * one at a time into a single splitter, then asks it to finish, and compares every line it gave
 * with the expected list. The cases cover lines, separators and UTF-8 sequences cut between reads,
 * invalid bytes, and every separator kind at many positions. Other cases cover taking an unended
 * prompt early, and the length limit past which a line is cut and marked.
 */
#include "common/TestMain.h"
#include "runtime/OutputLineSplitter.h"

#include <QTest>

namespace {

// Every line one splitter gives for the reads, the last unended one too.
QStringList linesOf(const QList<QByteArray> &reads)
{
    // One splitter takes every read, so a line or a character cut between two reads can be joined.
    // finish is called only after the last feed.
    OutputLineSplitter splitter;
    QStringList got;
    for (const QByteArray &read : reads)
        got += splitter.feed(read);
    got += splitter.finish();
    return got;
}

} // namespace

class TestOutputLineSplitter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void splitsAndDecodesAcrossReads_data();
    void splitsAndDecodesAcrossReads();
    void separatorsEndLinesWhereverTheyAre_data();
    void separatorsEndLinesWhereverTheyAre();
    void fragmentCanBeTakenEarly();
    void longLinesAreCutWithAMark_data();
    void longLinesAreCutWithAMark();
};

void TestOutputLineSplitter::splitsAndDecodesAcrossReads_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("CR LF ends one line") << QList<QByteArray>{"a\r\nb\r\n"} << QStringList{"a", "b"};
    // Empty lines between separators are not reported: "\n\n\na\n\n" gives only "a".
    QTest::newRow("empty pieces dropped") << QList<QByteArray>{"\n\n\na\n\n"} << QStringList{"a"};
    QTest::newRow("line cut by a read") << QList<QByteArray>{"hel", "lo\nwor", "ld\n"} << QStringList{"hello", "world"};
    // A CR that ends one read and an LF that starts the next still give just "a" and "b", with no
    // empty line between them.
    QTest::newRow("CR and LF in two reads") << QList<QByteArray>{"a\r", "\nb\n"} << QStringList{"a", "b"};
    // The three-byte sequence, split two and one across reads, decodes to the single character in
    // the expected line.
    QTest::newRow("character cut by a read") << QList<QByteArray>{"\xe2\x82", "\xac 5\n"} << QStringList{"€ 5"};
    // A byte that is never valid in UTF-8 becomes one U+FFFD, and the letters on both sides are
    // kept.
    QTest::newRow("invalid byte") << QList<QByteArray>{"a\xff" "b\n"} << QStringList{QString("a") + QChar(0xFFFD) + "b"};
    // A sequence still incomplete at finish is not dropped: its two held bytes come out as two
    // U+FFFD.
    QTest::newRow("incomplete at the end")
        << QList<QByteArray>{"ab\xe2\x82"} << QStringList{QString("ab") + QChar(0xFFFD) + QChar(0xFFFD)};
    // The byte after a cut sequence that proves invalid is kept.
    QTest::newRow("invalid sequence cut by a read")
        << QList<QByteArray>{"a\xe2\x82", "bc\n"} << QStringList{QString("a") + QChar(0xFFFD) + QChar(0xFFFD) + "bc"};
    // LS, NEL, VT and FF end lines just as LF does. The trailing "e" has no separator and comes
    // from finish.
    QTest::newRow("unicode separators")
        << QList<QByteArray>{"a\xe2\x80\xa8" "b\xc2\x85" "c\x0b" "d\x0c" "e"} << QStringList{"a", "b", "c", "d", "e"};
}

void TestOutputLineSplitter::splitsAndDecodesAcrossReads()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QStringList, lines);
    QCOMPARE(linesOf(reads), lines);
}

// Long lines are passed over many code units at a time: a separator of
// each kind, at each place of a line, near other characters that are not
// one (controls, NEL's neighbours, letters beyond ASCII), still ends it.
void TestOutputLineSplitter::separatorsEndLinesWhereverTheyAre_data()
{
    QTest::addColumn<QByteArray>("separator");
    QTest::addColumn<QByteArray>("filler");
    const QList<std::pair<const char *, QByteArray>> separators = {
        {"LF", "\n"}, {"CR", "\r"}, {"VT", "\x0b"}, {"FF", "\x0c"},
        {"NEL", "\xc2\x85"}, {"LS", "\xe2\x80\xa8"}, {"PS", "\xe2\x80\xa9"}};
    const QList<std::pair<const char *, QByteArray>> fillers = {
        {"ASCII", "x"}, {"tab", "\t"}, {"unit before NEL", "\xc2\x84"}, {"unit after NEL", "\xc2\x86"},
        {"beyond ASCII", "\xc3\xa9"}, {"next to LS", "\xe2\x80\xa7"}};
    // The cross product gives 7 × 6 = 42 rows, each named like "LF among tab".
    for (const auto &[separatorName, separator] : separators) {
        for (const auto &[fillerName, filler] : fillers)
            QTest::addRow("%s among %s", separatorName, fillerName) << separator << filler;
    }
}

void TestOutputLineSplitter::separatorsEndLinesWhereverTheyAre()
{
    QFETCH(QByteArray, separator);
    QFETCH(QByteArray, filler);
    // Each row tries 41 × 20 inputs: 0 to 40 fillers, then "a", the separator, "b" and 1 to 20
    // fillers. The separator therefore falls at every offset near the start of a long read. "a"
    // and "b" keep both lines non-empty even when there are no fillers before.
    for (int before = 0; before <= 40; ++before) {
        for (int after = 1; after <= 20; ++after) {
            const QByteArray first = filler.repeated(before) + "a";
            const QByteArray second = "b" + filler.repeated(after);
            const QStringList expected{QString::fromUtf8(first), QString::fromUtf8(second)};
            const QStringList got = linesOf({first + separator + second});
            // The sizes are logged only on a mismatch, just before QCOMPARE fails and leaves the
            // slot. This names the failing input without printing anything for the passing ones.
            if (got != expected) {
                qWarning() << "before" << before << "after" << after;
                QCOMPARE(got, expected);
            }
        }
    }
}

void TestOutputLineSplitter::fragmentCanBeTakenEarly()
{
    OutputLineSplitter splitter;
    // feed returns only ended lines. The unended prompt stays held, so hasFragment is true.
    QCOMPARE(splitter.feed("line\nContinue? [y/N] "), QStringList{"line"});
    QVERIFY(splitter.hasFragment());
    // Once taken, the fragment is not given again: the next feed yields only "y".
    QCOMPARE(splitter.takeFragment(), QString("Continue? [y/N] "));
    QCOMPARE(splitter.feed("y\n"), QStringList{"y"});

    // One byte past the limit, with no separator, already gives one cut line from feed alone and
    // leaves nothing held.
    const QByteArray endless(OutputLineSplitter::maxLineLength + 1, 'x');
    QCOMPARE(splitter.feed(endless).size(), 1);
    QVERIFY(!splitter.hasFragment());
}

void TestOutputLineSplitter::longLinesAreCutWithAMark_data()
{
    constexpr qsizetype max = OutputLineSplitter::maxLineLength;
    // The expected form of any over-long line: its first max characters followed by the cut mark.
    const QString cut = QString(max, 'x') + OutputLineSplitter::cutMark();
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<QStringList>("lines");
    // A line of exactly max characters passes unchanged, with no mark.
    QTest::newRow("exactly the limit") << QList<QByteArray>{QByteArray(max, 'x') + "\nnext\n"}
                                       << QStringList{QString(max, 'x'), "next"};
    QTest::newRow("one more") << QList<QByteArray>{QByteArray(max + 1, 'x') + "\nnext\n"} << QStringList{cut, "next"};
    // max - 1 then "xx" crosses the limit across two reads. The many "y" that follow belong to the
    // same line and are dropped, so only one cut line comes before "next".
    QTest::newRow("over many reads") << QList<QByteArray>{QByteArray(max - 1, 'x'), "xx", QByteArray(5 * max, 'y'), "y\nnext\n"}
                                     << QStringList{cut, "next"};
    // A line that never ends is cut once, and finish adds nothing more for it.
    QTest::newRow("endless, then ended") << QList<QByteArray>{QByteArray(3 * max, 'x')} << QStringList{cut};
}

void TestOutputLineSplitter::longLinesAreCutWithAMark()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QStringList, lines);
    QCOMPARE(linesOf(reads), lines);
}

ZORLA_TEST(TestOutputLineSplitter)
#include "tst_OutputLineSplitter.moc"
