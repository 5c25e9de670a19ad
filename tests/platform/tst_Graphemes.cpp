/*
 * Checks Graphemes' character boundaries, counts and prefix cuts against hand-written offsets, and
 * checks LogEscape::readable, which shortens a text only between whole characters and marks the
 * cut with an ellipsis. Offsets count UTF-16 code units, so each emoji outside the basic plane
 * takes two.
 */
#include "common/TestMain.h"
#include "platform/Graphemes.h"
#include "platform/LogEscape.h"

#include <QTest>

using Offsets = QList<qsizetype>;

class TestGraphemes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void clusters_data();
    void clusters();
    void readableStartIsCutBetweenCharacters_data();
    void readableStartIsCutBetweenCharacters();
};

void TestGraphemes::clusters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Offsets>("boundaries"); // where each character begins, then the end

    QTest::newRow("empty") << QString() << Offsets{0};
    QTest::newRow("ascii") << QStringLiteral("ab c") << Offsets{0, 1, 2, 3, 4};
    QTest::newRow("latin-1 letters") << QStringLiteral("café") << Offsets{0, 1, 2, 3, 4};
    QTest::newRow("combining acute") << QStringLiteral("e\u0301x") << Offsets{0, 2, 3};
    QTest::newRow("two combining marks") << QStringLiteral("a\u0300\u0316b") << Offsets{0, 3, 4};
    QTest::newRow("combining mark on a bracket") << QStringLiteral("]\u0301]") << Offsets{0, 2, 3};
    // Three people joined by two zero-width joiners: 2+1+2+1+2 = 8 units, all one character, then
    // "!" at 8..9.
    QTest::newRow("emoji ZWJ family") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467!") << Offsets{0, 8, 9};
    QTest::newRow("emoji ZWJ with variation selector")
        << QStringLiteral("\U0001F3F3\uFE0F\u200D\U0001F308") << Offsets{0, 6};
    QTest::newRow("emoji with skin tone") << QStringLiteral("\U0001F44D\U0001F3FDa") << Offsets{0, 4, 5};
    QTest::newRow("two flags") << QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7") << Offsets{0, 4, 8};
    // Regional indicators pair from the left, so the third, left alone, is a character of its own
    // at 4..6.
    QTest::newRow("flag and a lone regional indicator")
        << QStringLiteral("\U0001F1E9\U0001F1EA\U0001F1EB") << Offsets{0, 4, 6};
    QTest::newRow("CR LF is one") << QStringLiteral("a\r\nb") << Offsets{0, 1, 3, 4};
    // The first CR stands alone; the second pairs with the LF that follows it.
    QTest::newRow("CR, then CR LF") << QStringLiteral("\r\r\n") << Offsets{0, 1, 3};
    QTest::newRow("LF CR are two") << QStringLiteral("\n\r") << Offsets{0, 1, 2};
    QTest::newRow("hangul jamo syllable") << QStringLiteral("\u1100\u1161\u11A8.") << Offsets{0, 3, 4};
}

void TestGraphemes::clusters()
{
    QFETCH(QString, text);
    QFETCH(Offsets, boundaries);
    // The offsets hold one more entry than there are characters, the end; the empty text's {0}
    // means none.
    const qsizetype characters = boundaries.size() - 1;

    QCOMPARE(Graphemes::count(text), characters);
    const Graphemes::Boundaries found = Graphemes::boundaries(text);
    QCOMPARE(Offsets(found.cbegin(), found.cend()), boundaries);
    if (Graphemes::isSimple(text)) // the short cut: one code unit, one character
        QCOMPARE(characters, text.size());

    // Every cut lands on a character's edge; a cut past the end keeps it all.
    for (qsizetype n = 0; n <= characters + 1; ++n) {
        // An n past the count is clamped to the last offset, the text's end, so the cut never
        // reaches beyond the text.
        const qsizetype end = boundaries.at(std::min(n, characters));
        QCOMPARE(Graphemes::prefixLength(text, n), end);
        QCOMPARE(Graphemes::left(text, n), text.left(end));
    }
    // A negative count keeps nothing.
    QCOMPARE(Graphemes::prefixLength(text, -1), 0);
}

void TestGraphemes::readableStartIsCutBetweenCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxCharacters");
    QTest::addColumn<QString>("expected");
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    QTest::newRow("shorter") << "abc" << 5 << "abc";
    QTest::newRow("exactly as long") << "abcde" << 5 << "abcde";
    QTest::newRow("longer") << "abcdef" << 5 << QStringLiteral("abcde…");
    QTest::newRow("combining marks stay on their letter")
        << QStringLiteral("e\u0301e\u0301e\u0301") << 2 << QStringLiteral("e\u0301e\u0301…");
    QTest::newRow("flags stay whole") << flag + flag + flag << 2 << flag + flag + QStringLiteral("…");
    // U+0001 reads as the four characters "\x01", so under a limit of 3 only "\x0" fits before the
    // ellipsis.
    QTest::newRow("escapes count as they read") << QChar(0x01) + QStringLiteral("bc") << 3 << QStringLiteral("\\x0…");
    // A limit of 0 leaves the text whole.
    QTest::newRow("no limit") << "abcdef" << 0 << "abcdef";
}

void TestGraphemes::readableStartIsCutBetweenCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, maxCharacters);
    QFETCH(QString, expected);
    QCOMPARE(LogEscape::readable(text, maxCharacters), expected);
}

ZORLA_TEST(TestGraphemes)
#include "tst_Graphemes.moc"
