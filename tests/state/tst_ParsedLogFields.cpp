/*
 * Tests ParsedLogFields::parse and its fingerprint functions against slow reference versions
 * written here. referenceParse splits a line into grapheme clusters and follows the parser's steps
 * on that list: skip 24 characters, read the type column, optionally pass a process column up to
 * the first ']' and read a bracketed subsystem:category, then trim blanks. referenceFingerprint
 * applies FingerprintSteps and cuts the result at 120 clusters. Table rows pin specific cases, and
 * two seeded random tests compare the real functions with the references over many generated
 * inputs, printing any input on which they disagree.
 */
#include "common/FingerprintSteps.h"
#include "common/TestMain.h"
#include "state/ParsedLogFields.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextBoundaryFinder>

namespace {

// 24 characters: the compact style's timestamp and the blank after it.
const QString stamp = QStringLiteral("2026-12-12 18:00:48.123 ");

// Counts grapheme clusters; toNextBoundary returns -1 at the end, so an empty text gives 0.
qsizetype graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// The fingerprint as seven regular-expression replacements and a cut at 120
// characters: the definition the hand-written scanner must agree with.
QString referenceFingerprint(const QString &message)
{
    // Masking comes first, so the 120 limit applies to the masked text, not the original.
    const QString s = FingerprintSteps::apply(message);
    if (graphemeCount(s) <= 120)
        return s;
    // The 120th boundary is where the 120th cluster ends, so a cluster of several code units, such
    // as an emoji with a skin tone, is kept whole or dropped whole.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype p = 0;
    for (int i = 0; i < 120; ++i)
        p = finder.toNextBoundary();
    return s.left(p);
}

// The parser's steps followed literally on a list of characters.
std::optional<ParsedLogFields> referenceParse(const QString &line)
{
    // One list element per grapheme cluster, so "e" with a combining accent, or CR LF, counts as
    // one character.
    QStringList c;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    qsizetype previous = 0;
    for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary()) {
        c << line.mid(previous, p - previous);
        previous = p;
    }
    // Fewer than 29 clusters is rejected whatever follows the skipped part: stamp plus "Df ab" is
    // 29 and parses, while stamp plus "Df a" is 28 and does not.
    if (c.size() < 29)
        return std::nullopt;
    // The first 24 clusters are skipped unread; their content is never checked.
    QStringList r = c.mid(24);
    ParsedLogFields f;
    QStringList s;
    // A two-letter type needs D, then b or f, then a blank; the comparisons are of whole clusters,
    // so a letter or blank carrying a combining mark matches nothing.
    if (r[0] == "D" && (r[1] == "b" || r[1] == "f") && r[2] == " ") {
        f.osLevel = *osLogLevelFromText(r[0] + r[1]);
        s = r.mid(3);
    } else {
        // Otherwise only an upper-case I, E or F followed by exactly one blank cluster is
        // accepted.
        if (r[0] != "I" && r[0] != "E" && r[0] != "F")
            return std::nullopt;
        if (r[1] != " ")
            return std::nullopt;
        f.osLevel = *osLogLevelFromText(r[0]);
        s = r.mid(2);
    }
    // Without a usable ']', everything after the type column is the message.
    QStringList source = s;
    const qsizetype close = s.indexOf("]");
    // A ']' as the very last cluster does not end a process column, so a lone "app[1:2]" stays the
    // message.
    if (close >= 0 && close != s.size() - 1) {
        qsizetype p = close + 1;
        // Only plain spaces are skipped here; a tab stops the skip, so "\t[s:c] m" keeps its
        // bracket and becomes "[s:c] m" after trimming.
        while (p < s.size() && s[p] == " ")
            ++p;
        source = s.mid(p);
        if (p < s.size() && s[p] == "[") {
            // Without a second ']', the bracket is not read and source keeps the text from '[' on,
            // as in "[sub:cat hi".
            const qsizetype close2 = s.indexOf("]", p + 1);
            if (close2 >= 0) {
                const QStringList inside = s.mid(p + 1, close2 - p - 1);
                // The split is at the first colon only, so "[a:b:c]" gives subsystem a and
                // category "b:c".
                const qsizetype colon = inside.indexOf(":");
                QStringList parts;
                parts << (colon < 0 ? inside : inside.mid(0, colon)).join(QString());
                if (colon >= 0)
                    parts << inside.mid(colon + 1).join(QString());
                // Empty parts are dropped before assigning, so "[:net]" makes net the subsystem
                // and "[a:]" leaves the category empty.
                parts.removeAll(QString());
                f.subsystem = parts.value(0);
                f.category = parts.value(1);
                source = s.mid(close2 + 1);
            }
        }
    }
    // A blank is a single code unit that is a tab or a space separator such as U+00A0 or U+3000;
    // line ends, the zero-width space and a space carrying a combining mark are not blanks.
    const auto blank = [](const QString &ch) {
        return ch.size() == 1 && (ch[0] == u'\t' || ch[0].category() == QChar::Separator_Space);
    };
    while (!source.isEmpty() && blank(source.first()))
        source.removeFirst();
    while (!source.isEmpty() && blank(source.last()))
        source.removeLast();
    f.message = source.join(QString());
    // The fingerprint is taken from the trimmed message.
    f.fingerprint = referenceFingerprint(f.message);
    return f;
}

} // namespace

class TestParsedLogFields : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void parseFingerprintsTheMessage();
    void parseAgreesWithCharacterByCharacterReading();
    void fingerprint_data();
    void fingerprint();
    void fingerprintSharesUnchangedText();
    void fingerprintAgreesWithRegularExpressions();
};

void TestParsedLogFields::parse_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("parses");
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("subsystem");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("message");

    // row adds a line that must parse into the given fields; none adds a line that must be
    // rejected, with its other columns left empty.
    const auto row = [](const char *name, const QString &line, const QString &level, const QString &subsystem,
                        const QString &category, const QString &message) {
        QTest::newRow(name) << line << true << level << subsystem << category << message;
    };
    const auto none = [](const char *name, const QString &line) {
        QTest::newRow(name) << line << false << QString() << QString() << QString() << QString();
    };

    row("real line", stamp + "Df myapp[1234:5678] [com.example.app:network] GET /users 200",
        "Df", "com.example.app", "network", "GET /users 200");
    row("debug", stamp + "Db kernel[0:1] [sub:cat] hi", "Db", "sub", "cat", "hi");
    row("info", stamp + "I  app[1:2] [sub:cat] hi", "I", "sub", "cat", "hi");
    row("error", stamp + "E app[1:2] [sub:cat] hi", "E", "sub", "cat", "hi");
    row("fault", stamp + "F app[1:2] [sub:cat] hi", "F", "sub", "cat", "hi");

    // Lengths.
    none("empty", QString());
    none("28 characters", stamp + "Df a");
    row("29 characters", stamp + "Df ab", "Df", "", "", "ab");
    none("25 characters", stamp + "I");
    // Characters, not code units: an emoji family and a combined letter are one each.
    row("emoji in the skipped part", QStringLiteral("👨‍👩‍👧‍👦") + stamp.mid(1) + "I app[1:2] [s:c] m", "I", "s", "c", "m");
    row("combining mark in the skipped part", QStringLiteral("e\u0301") + stamp.mid(1) + "E x] [s:c] m", "E", "s", "c", "m");
    // CR LF is a single cluster taking the place of one stamp character, and "x]" then ends the
    // process column.
    row("CR LF is one character", QStringLiteral("\r\n") + stamp.mid(1) + "F x] m", "F", "", "", "m");
    none("30 code units but 28 characters", stamp.left(22) + QStringLiteral("a\u0301b\u0301") + "Df");
    // The flag is one cluster but replaces two stamp characters, so the 24 skipped clusters
    // swallow the "I" and the type column begins at the blank.
    none("skipped part too short by a cluster", QStringLiteral("🇩🇪") + stamp.mid(2) + "I app[1:2] m");

    // The type column.
    none("unknown type", stamp + "X app[1:2] hello world");
    none("D then other", stamp + "Dx app[1:2] hello world");
    none("Db without blank", stamp + "Dbx app[1:2] hello world");
    none("E without blank", stamp + "Eapp[1:2] hello world");
    none("lower case", stamp + "e app[1:2] hello world");
    none("type with combining mark", stamp + QStringLiteral("I\u0301 app[1:2] hello"));
    none("blank with combining mark", stamp + QStringLiteral("I \u0301app[1:2] hello"));

    // The process column and the bracket.
    row("no bracket at all", stamp + "I just some text", "I", "", "", "just some text");
    row("plain text", stamp + "Df app[1:2] plain text", "Df", "", "", "plain text");
    row("process column alone", stamp + "Df app[1:2]", "Df", "", "", "app[1:2]");
    row("process column and blanks", stamp + "Df app[1:2]    ", "Df", "", "", "");
    row("empty first part dropped", stamp + "Df app[1:2] [:net] m", "Df", "net", "", "m");
    row("category keeps colons", stamp + "Df app[1:2] [a:b:c] m", "Df", "a", "b:c", "m");
    row("empty bracket", stamp + "Df app[1:2] [] m", "Df", "", "", "m");
    row("subsystem only", stamp + "Df app[1:2] [a] m", "Df", "a", "", "m");
    row("empty category dropped", stamp + "Df app[1:2] [a:] m", "Df", "a", "", "m");
    row("first colon only", stamp + "Df app[1:2] [:a:b] m", "Df", "a:b", "", "m");
    row("unclosed bracket", stamp + "Df app[1:2] [sub:cat hi", "Df", "", "", "[sub:cat hi");
    row("bracket at the end", stamp + "Df app[1:2] [", "Df", "", "", "[");
    row("tab is not a blank here", stamp + "Df app[1:2]\t[s:c] m", "Df", "", "", "[s:c] m");
    row("bracket right after", stamp + "Df app[1:2][s:c]m", "Df", "s", "c", "m");
    row("emoji subsystem", stamp + QStringLiteral("I app[1:2] [🚀app:net] go 🇩🇪"), "I", QStringLiteral("🚀app"), "net",
        QStringLiteral("go 🇩🇪"));
    // A "]" carrying a combining mark is another character.
    row("combined bracket skipped", stamp + QStringLiteral("I app[1:2]\u0301 [s:c] m"), "I", "", "", "m");
    // ":" with an accent is one cluster that is not a colon, so the whole inside becomes the
    // subsystem.
    row("combined colon", stamp + QStringLiteral("I app[1:2] [a:\u0301b] m"), "I", QStringLiteral("a:\u0301b"), "",
        "m");

    // Trimming: blanks, tabs and space separators, not line ends.
    row("trim separators", stamp + QStringLiteral("I app[1:2] \t msg \u00a0\u3000\t"), "I", "", "", "msg");
    // The trailing newline is not a blank, so trimming stops there and the space before it stays.
    row("keep line end", stamp + "I app[1:2] msg \n", "I", "", "", "msg \n");
    row("keep leading line end", stamp + "I app[1:2] \nmsg", "I", "", "", "\nmsg");
    // The plain space after "]" is skipped; the next cluster, a space with an accent, is two code
    // units and not a blank, and only the final space is trimmed.
    row("keep combined blank", stamp + QStringLiteral("I app[1:2]  \u0301x "), "I", "", "", QStringLiteral(" \u0301x"));
    row("keep zero-width space", stamp + QStringLiteral("I app[1:2] \u200bx\u200b"), "I", "", "",
        QStringLiteral("\u200bx\u200b"));
}

void TestParsedLogFields::parse()
{
    QFETCH(QString, line);
    QFETCH(bool, parses);
    const std::optional<ParsedLogFields> fields = ParsedLogFields::parse(line);
    QCOMPARE(fields.has_value(), parses);
    if (!parses)
        return;
    QFETCH(QString, level);
    QFETCH(QString, subsystem);
    QFETCH(QString, category);
    QFETCH(QString, message);
    QCOMPARE(textOf(fields->osLevel), level);
    QCOMPARE(fields->subsystem, subsystem);
    QCOMPARE(fields->category, category);
    QCOMPARE(fields->message, message);
    // Every parsed row's fingerprint must equal fingerprintOf of its expected message, which ties
    // parse to the same fingerprint function.
    QCOMPARE(fields->fingerprint, ParsedLogFields::fingerprintOf(message));
}

void TestParsedLogFields::parseFingerprintsTheMessage()
{
    const auto fields = ParsedLogFields::parse(
        stamp + "E api[99:1] [com.example.api:db] query 0x7f3a took 15000 ms from 10.0.0.7:5432");
    QVERIFY(fields);
    QCOMPARE(fields->fingerprint, QStringLiteral("query * took * ms from *"));
}

// Random lines, plain and with multi-unit characters anywhere, read by the
// parser and by the literal steps above.
void TestParsedLogFields::parseAgreesWithCharacterByCharacterReading()
{
    const QStringList filler = {"2", "0", "-", ":", ".", " ", "a", "Z", "é", "e\u0301", QStringLiteral("😀"),
                                QStringLiteral("👩‍💻"), QStringLiteral("🇩🇪"), "\r\n", "\t"};
    const QStringList types = {"Db ", "Df ", "I ", "E ", "F ", "D ", "Dx ", "X ", "I", "E\u0301 ", "Df\u0301 ",
                               "I\u00a0"};
    const QStringList pieces = {"app", "[", "]", ":", " ", " ", "  ", "\t", "sub", "cat", "x", "]\u0301",
                                "[\u0301", ":\u0301", "\u00a0", "\u3000", "\n", "\r\n", " \u0301",
                                QStringLiteral("🚀"), QStringLiteral("👍🏽"), "12345", "0x1f", "10.0.0.1:80"};
    // A fixed seed makes every run test the same lines.
    QRandomGenerator random(1212);
    int parsed = 0;
    for (int round = 0; round < 20000; ++round) {
        QString line;
        // Three rounds in four take 24 filler pieces, as many as the stamp has characters; the
        // rest take 20 to 27, which shifts the type column off cluster 24.
        const int prefix = random.bounded(4) == 0 ? 20 + random.bounded(8) : 24;
        for (int i = 0; i < prefix; ++i)
            line += filler.at(random.bounded(int(filler.size())));
        line += types.at(random.bounded(int(types.size())));
        const int count = random.bounded(14);
        for (int i = 0; i < count; ++i)
            line += pieces.at(random.bounded(int(pieces.size())));
        const std::optional<ParsedLogFields> expected = referenceParse(line);
        const std::optional<ParsedLogFields> actual = ParsedLogFields::parse(line);
        // The line is printed first; QCOMPARE returns from the test on failure, so the
        // dereferences below run only when both results hold a value.
        if (actual != expected) {
            qWarning() << "line" << line;
            QCOMPARE(actual.has_value(), expected.has_value());
            QCOMPARE(actual->subsystem, expected->subsystem);
            QCOMPARE(actual->category, expected->category);
            QCOMPARE(actual->message, expected->message);
            QCOMPARE(actual->fingerprint, expected->fingerprint);
            QVERIFY(actual->osLevel == expected->osLevel);
        }
        parsed += actual.has_value();
    }
    // Both outcomes are well covered.
    QVERIFY2(parsed > 3000 && parsed < 17000, qPrintable(QString::number(parsed)));
}

void TestParsedLogFields::fingerprint_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("nothing to mask") << "GET /users 200 in 12ms" << "GET /users 200 in 12ms";
    QTest::newRow("ipv4 with port") << "connect 192.168.1.10:8080 refused" << "connect * refused";
    QTest::newRow("ipv4") << "from 10.0.0.1 ok" << "from * ok";
    QTest::newRow("host and port") << "db.internal-1:5432 down" << "* down";
    QTest::newRow("host and one-digit port") << "host:5 up" << "host:5 up";
    QTest::newRow("host and long port") << "host:1234567" << "*67";
    QTest::newRow("hex") << "ptr 0xDEADbeef and 0x" << "ptr * and 0x";
    QTest::newRow("uuid") << "id 123E4567-e89b-12d3-a456-426614174000 done" << "id * done";
    // Four digits are masked and three are kept: "took 12345 ms" gives "took * ms", while "took
    // 123 ms" stays as it is.
    QTest::newRow("long number") << "took 12345 ms" << "took * ms";
    QTest::newRow("three digits") << "took 123 ms" << "took 123 ms";
    // A run of digits joined to letters, digits or an underscore is kept, while punctuation around
    // it still allows the mask, as the next row shows.
    QTest::newRow("joined to letters") << "req12345 and 12345abc and user_1234" << "req12345 and 12345abc and user_1234";
    QTest::newRow("joined to punctuation") << "(1234)-5678/9999" << "(*)-*/*";
    // A bracketed pair with lower-case hex or digits is masked, while "[1A:2b]" with an upper-case
    // letter is kept.
    QTest::newRow("hex pair") << "conn [1a:2b] closed" << "conn [*] closed";
    QTest::newRow("upper-case hex pair") << "conn [1A:2b] closed" << "conn [1A:2b] closed";
    QTest::newRow("digit hex pair") << "conn [1:2] closed" << "conn [*] closed";
    QTest::newRow("not a hex pair") << "conn [1:g] [:2] [1:2" << "conn [1:g] [:2] [1:2";
    QTest::newRow("time of day") << "at 10:30:45 done" << "at *:45 done";
    // Each run of spaces, tabs, CR LF, no-break or ideographic spaces becomes one plain space, and
    // the ends are not trimmed.
    QTest::newRow("blanks collapse") << "a  b\t\tc\r\nd \u00a0e\u3000f" << "a b c d e f";
    QTest::newRow("not trimmed") << "  x  " << " x ";
    QTest::newRow("not lower-cased") << "Hello WORLD" << "Hello WORLD";
    QTest::newRow("hex masked before host") << "0xff:80" << "*:80";
    QTest::newRow("ip inside longer number") << "1234.5.6.7" << "1*";
    // Digits from other scripts count as digits, so four Arabic-Indic digits are masked like ASCII
    // ones.
    QTest::newRow("arabic-indic digits") << QStringLiteral("n=\u0661\u0662\u0663\u0664 ok") << "n=* ok";
    QTest::newRow("mathematical digits") << QStringLiteral("𝟏𝟐𝟑𝟒 𝟏𝟐𝟑") << QStringLiteral("* 𝟏𝟐𝟑");
    QTest::newRow("digits before accented letter") << QStringLiteral("1234é") << QStringLiteral("1234é");
    QTest::newRow("digits after emoji") << QStringLiteral("🔥1234🔥") << QStringLiteral("🔥*🔥");
    QTest::newRow("superscript joins") << QStringLiteral("1234²") << QStringLiteral("1234²");

    const QString a120(120, u'a');
    QTest::newRow("120 kept") << a120 << a120;
    QTest::newRow("121 cut") << a120 + "b" << a120;
    // Masking gives 118 a's, a space, "*", a space and "tail", 126 clusters, and the cut keeps the
    // first 120, ending at "*".
    QTest::newRow("cut after masking") << QString(118, u'a') + " 12345 tail" << QString(118, u'a') + " *";
    // The hex value shrinks to "*", leaving 112 clusters, under the limit, so nothing is cut.
    QTest::newRow("masking brings it under") << QString(110, u'a') + " 0x1234567890abcdef" << QString(110, u'a') + " *";
    const QString emoji = QStringLiteral("👍🏽");
    // The thumbs-up with skin tone is one cluster of four code units, so as the 120th cluster it
    // stays whole while "x" goes.
    QTest::newRow("emoji at the cut") << QString(119, u'a') + emoji + "x" << QString(119, u'a') + emoji;
    QTest::newRow("emoji fills 120") << QString(119, u'a') + emoji << QString(119, u'a') + emoji;
    // An e with two combining marks is one cluster at position 120 and is kept with both marks.
    QTest::newRow("combining at the cut") << QString(119, u'a') + QStringLiteral("e\u0301\u0302z")
                                          << QString(119, u'a') + QStringLiteral("e\u0301\u0302");
    QString flags;
    for (int i = 0; i < 121; ++i)
        flags += QStringLiteral("🇩🇪");
    // Each flag is one cluster of four code units, so cutting 121 flags to 120 leaves 480 code
    // units.
    QTest::newRow("flags") << flags << flags.left(480);

    // A replaced stretch is the edge of a word for the passes after it.
    QTest::newRow("long number after a uuid") << "123e4567-e89b-12d3-a456-4266141740001234" << "**";
    QTest::newRow("long number after hex") << "0xfg1234 0xf_1234" << "*g1234 *_1234";
    QTest::newRow("port after an address") << "1.2.3.4:x 1.2.3.4a:80" << "*:x **";
    QTest::newRow("hex pair after host") << "[ab:12] [ab:1] [1a:2b]x" << "[*] [*] [*]x";
    QTest::newRow("three of four dashes") << "123e4567-e89b-12d3a456-426614174000" << "123e4567-e89b-12d3a456-*";
    QTest::newRow("two of three dots") << "1.2.3 and 4.5" << "1.2.3 and 4.5";
    QTest::newRow("hex pair without its close") << "[1a:2b" << "[1a:2b";
    QTest::newRow("blanks between replacements") << "0x1  1234\t\t[a:b]" << "* * [*]";
    // Long messages are looked at in parts: nothing is lost where they meet.
    QTest::newRow("blank pair across parts") << QString(32767, u'1') + "  z" << "* z";
    // Masking "0x1f" leaves "*" followed by the x's, of which 119 fit before the 120-cluster cut.
    QTest::newRow("65536 x") << "0x1f" + QString(65535, u'x') << "*" + QString(119, u'x');
    QTest::newRow("65536 digits") << QString(65536, u'7') << "*";
    // The 200 nines become one "*", so the cut keeps the "*", the space and 118 of the b's.
    QTest::newRow("cut after a long replacement") << QString(200, u'9') + " " + QString(130, u'b')
                                                  << "* " + QString(118, u'b');
}

void TestParsedLogFields::fingerprint()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(ParsedLogFields::fingerprintOf(message), expected);
    // The reference must give the same result, so no row can expect behaviour the
    // regular-expression definition lacks.
    QCOMPARE(referenceFingerprint(message), expected);
    // The same in a buffer that held a longer one before.
    ParsedLogFields::FingerprintBuffer buffer(300, u'#');
    // The returned view must equal expected exactly, so none of the buffer's earlier '#'
    // characters may show through.
    QCOMPARE(ParsedLogFields::fingerprintView(message, buffer), expected);
}

void TestParsedLogFields::fingerprintSharesUnchangedText()
{
    const QString message = QStringLiteral("GET /users 200 in 12ms");
    // Nothing is masked or cut in this message, and the test expects fingerprintOf to hand back
    // the message's own data, checked by comparing the data pointers.
    QCOMPARE(ParsedLogFields::fingerprintOf(message).constData(), message.constData());
}

// Random texts built from the pieces the patterns care about, compared with
// the regular expressions themselves. One round in four is a long text whose
// masked and joined characters fall near the 120-character cut.
void TestParsedLogFields::fingerprintAgreesWithRegularExpressions()
{
    // The pieces mix many kinds of whitespace, look-alikes such as the zero-width space, combining
    // marks, non-ASCII digits and ready-made matches, so random joins probe the edges of each
    // pattern.
    const QStringList pieces = {
        "0", "1", "2", "9", "00", "12", "123", "1234", "x", "0x", "0x1f", "a", "f", "F", "g", "Z", "_", ".", ":",
        "-", "[", "]", "*", " ", " ", "  ", "\t", "\n", "\r\n", "\u000b", "\u000c", "\u0085", "\u00a0", "\u1680",
        "\u180e", "\u2003", "\u2028", "\u202f", "\u3000", "\u200b", "\u001f", "é", "\u0301", "\u0661", "\u0662",
        "²", "Ⅻ", "‿", QStringLiteral("𝟏"), QStringLiteral("😀"), QStringLiteral("👍🏽"), QStringLiteral("🇩🇪"),
        "192.168.0.1", ":8080", "1.2.3", "123e4567-e89b-12d3-a456-426614174000", "deadbeef-", "[1a:2b]", "[a:",
        "10:30:45", "localhost", "db.local", "abc-def",
        // Where the characters that matches need come close together or
        // repeat, and matches that abut.
        "0x0x", "x0", "xx", "--", "..", "::", "[[", "]]", "1.", ".1", "1:", "12:34", "1.2.3.4", "1.2.3.4:5",
        "0123456789abcdef", "ABCDEF01-2345-6789-abcd-ef0123456789", "-1234-", "[0:0]", "e\u0301",
        QStringLiteral("𝟏𝟐𝟑𝟒"), "\u0661\u0662\u0663\u0664", "\r",
    };
    // Pieces for the long texts are scattered into a plain a/b/c run, so masking and cluster joins
    // fall near the cut.
    const QStringList longPieces = {"a", "b", " ", "  ", "1234", "0x1f", "10.0.0.1", "e\u0301", "\u0301\u0302",
                                    QStringLiteral("😀"), QStringLiteral("👍🏽"), QStringLiteral("🇩🇪"), "\r\n", "x"};
    QRandomGenerator random(20261212);
    // One buffer for all rounds, as a batch of lines has.
    ParsedLogFields::FingerprintBuffer buffer;
    for (int round = 0; round < 40000; ++round) {
        QString text;
        if (round % 4 == 0) {
            // 90 to 129 plain letters place the text around the 120-cluster limit before any
            // insertion.
            const int plain = 90 + random.bounded(40);
            for (int i = 0; i < plain; ++i)
                text += QChar(u'a' + random.bounded(3));
            const int count = random.bounded(16);
            for (int i = 0; i < count; ++i) {
                const QStringList &from = random.bounded(2) ? longPieces : pieces;
                qsizetype at = random.bounded(int(text.size()) + 1);
                // Earlier insertions can bring in surrogate pairs, so a point just after a high
                // surrogate is moved one unit right.
                if (at > 0 && text.at(at - 1).isHighSurrogate())
                    ++at; // never between the halves of a character
                text.insert(at, from.at(random.bounded(int(from.size()))));
            }
        } else {
            // round % 10 == 1 is only true on odd rounds, which the long branch never takes; those
            // rounds build 80 to 159 pieces and the others up to 23.
            const int count = round % 10 == 1 ? 80 + random.bounded(80) : random.bounded(24);
            for (int i = 0; i < count; ++i)
                text += pieces.at(random.bounded(int(pieces.size())));
        }
        const QString expected = referenceFingerprint(text);
        const QString actual = ParsedLogFields::fingerprintOf(text);
        // The buffer carries the previous round's contents, so a shorter result after a longer one
        // shows whether anything stale remains.
        const QStringView viewed = ParsedLogFields::fingerprintView(text, buffer);
        // The text is printed before the two comparisons, so the failing input is known.
        if (actual != expected || viewed != expected) {
            qWarning() << "text" << text;
            QCOMPARE(actual, expected);
            QCOMPARE(viewed, expected);
        }
    }
}

ZORLA_TEST(TestParsedLogFields)
#include "tst_ParsedLogFields.moc"
