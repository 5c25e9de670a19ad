/*
 * Checks that localized numbers, units, durations, sizes and counts come out in each language's
 * own form. Each data row carries a language code and a deferred text (a std::function), so
 * choose() installs the language before the text is built. cleanup() puts the English bundle back
 * after every row, so no row's language leaks into the next. A second test runs a few
 * language-independent rules over every shipped table except English. A third calls
 * TextTemplate::fill directly with a locale, to show that only the apostrophe flag groups an
 * integer.
 */
#include "common/TestMain.h"
#include "l10n/CountedText.h"
#include "l10n/LanguageManager.h"
#include "l10n/LocalizationTable.h"
#include "l10n/NumberTexts.h"
#include "l10n/TextLookup.h"
#include "l10n/TextTemplate.h"

#include <QTest>

#include <functional>

// Measured and counted values in each language's own form: its unit words,
// its decimal sign and its grouping, with Western digits.
class TestNumberTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void unitsAndNumbersOfEachLanguage_data();
    void unitsAndNumbersOfEachLanguage();
    void everyLanguageWritesItsOwnForm_data();
    void everyLanguageWritesItsOwnForm();
    void templatesGroupOnlyWhatIsCounted_data();
    void templatesGroupOnlyWhatIsCounted();
};

namespace {

using Text = std::function<QString()>;

// Loads the table for code and makes it the one every lookup uses. A code with no shipped table
// fails the row, with the code as its message.
void choose(const QString &code)
{
    const std::shared_ptr<const LocalizationTable> table = LocalizationTable::load(code);
    QVERIFY2(table, qPrintable(code));
    Localization::installTable(table);
}

} // namespace

// Qt runs this after each row of each data-driven test, so every row starts from English, whatever
// the previous row chose.
void TestNumberTexts::cleanup()
{
    Localization::installTable(LanguageManager::bundle(QStringLiteral("en")));
}

void TestNumberTexts::unitsAndNumbersOfEachLanguage_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<Text>("text");
    QTest::addColumn<QString>("expected");

    // Adds one row: the language code as Latin-1 text, the deferred text and the string it must
    // produce.
    const auto row = [](const char *name, const char *code, Text text, const QString &expected) {
        QTest::newRow(name) << QString::fromLatin1(code) << text << expected;
    };
    // Each helper wraps one NumberTexts call in a Text closure that captures the number. Nothing
    // is formatted while the rows are built, only once the row's language is installed.
    const auto seconds = [](qint64 n) { return Text([n] { return NumberTexts::seconds(n); }); };
    const auto millis = [](qint64 n) { return Text([n] { return NumberTexts::milliseconds(n); }); };
    const auto duration = [](qint64 n) { return Text([n] { return NumberTexts::duration(n); }); };
    const auto bytes = [](qint64 n) { return Text([n] { return NumberTexts::bytes(n); }); };
    const auto times = [](qint64 n) { return Text([n] { return NumberTexts::occurrences(n); }); };
    const auto grouped = [](qint64 n) { return Text([n] { return NumberTexts::integer(NumberTexts::current(), n); }); };
    // Languages that set a unit apart from its number use a no-break space (U+00A0) between them,
    // and the expected strings below are built from it.
    const QString nb = QStringLiteral("\u00a0");

    // English stays as it was written before.
    row("en seconds", "en", seconds(30), "30s");
    row("en latency", "en", millis(8), "8ms");
    // Below one hour the duration still writes minutes: 15 s gives "0m 15s".
    row("en uptime minutes", "en", duration(15), "0m 15s");
    // 3900 s is 3600 + 300, one hour and five minutes, and the text shows only those two units.
    row("en uptime hours", "en", duration(3900), "1h 5m");
    // 90000 + 10800 = 100800 s, which is one day (86400 s) and 14400 s, so four hours.
    row("en uptime days", "en", duration(90000 + 3 * 3600), "1d 4h");
    row("en size", "en", bytes(1536), "1.5 KB");
    row("en bytes", "en", bytes(512), "512 B");
    // 1048575 bytes is 1023.999 KB, which rounds to 1024.0 at one decimal and is still written in
    // KB.
    row("en large size", "en", bytes(1048575), "1024.0 KB");
    row("en times", "en", times(5), "5x");
    row("en grouped", "en", grouped(1234567), "1,234,567");

    row("de seconds", "de", seconds(30), "30" + nb + "s");
    row("de uptime", "de", duration(3900), "1" + nb + "h 5" + nb + "min");
    row("de size", "de", bytes(1536), "1,5" + nb + "KB");
    // 12345 is grouped with the German thousands separator, a dot, and takes the multiplication
    // sign rather than the English "x".
    row("de times grouped", "de", times(12345), "12.345×");
    row("de grouped", "de", grouped(1234567), "1.234.567");
    row("fr size", "fr", bytes(1536), "1,5" + nb + "Ko");
    // 2 * 86400 + 3 * 3600 s gives two days and three hours.
    row("fr uptime days", "fr", duration(2 * 86400 + 3 * 3600), "2" + nb + "j 3" + nb + "h");
    row("fr grouped", "fr", grouped(12345), "12\u202f345");
    row("ru latency", "ru", millis(8), "8" + nb + "мс");
    // 3 * 1024 * 1024 / 2 = 1572864 bytes, which is 1.5 MB, written with the Russian decimal
    // comma.
    row("ru size", "ru", bytes(3 * 1024 * 1024 / 2), "1,5" + nb + "МБ");
    row("ja seconds", "ja", seconds(30), "30秒");
    row("ja uptime", "ja", duration(3900), "1時間5分");
    row("zh-Hans times", "zh-Hans", times(5), "5 次");
    row("ko times", "ko", times(5), "5회");
    // 75 s is one minute and 15 s.
    row("hi uptime", "hi", duration(75), "1" + nb + "मि. 15" + nb + "से.");
    // Past the thousands, Hindi groups in pairs of digits.
    row("hi grouped the Indian way", "hi", grouped(1234567), "12,34,567");
    // Arabic keeps Western digits, as the ports and log text beside them.
    row("ar grouped", "ar", grouped(12345), "12,345");
    row("ar seconds", "ar", seconds(30), "30" + nb + "ث");
    row("ar two times", "ar", times(2), "مرتان");
    row("ar eleven times", "ar", times(11), "11 مرة");
    row("he two times", "he", times(2), "פעמיים");
    // Four digits stay ungrouped in Spanish, while German groups at five.
    row("es four digits ungrouped", "es", grouped(1234), "1234");
    row("pl size", "pl", bytes(1536), "1,5" + nb + "KB");
    // Counts in the program's texts are grouped; ports and ids never are.
    const auto lines = [](qint64 n) { return Text([n] { return localizedCount(QStringLiteral("logs.linesCount"), n); }); };
    row("de lines", "de", lines(12345), "12.345 Zeilen");
    row("en lines", "en", lines(12345), "12,345 lines");
    row("de port", "de", Text([] { return localized(QStringLiteral("diagnosticHeuristic.portInUse.summary"), {qint64(19877)}); }),
        "Port 19877 ist bereits belegt");
}

void TestNumberTexts::unitsAndNumbersOfEachLanguage()
{
    QFETCH(QString, code);
    QFETCH(Text, text);
    QFETCH(QString, expected);
    // The language must be installed before the deferred text runs; calling text() first would
    // format in the previous language.
    choose(code);
    QCOMPARE(text(), expected);
}

void TestNumberTexts::everyLanguageWritesItsOwnForm_data()
{
    QTest::addColumn<QString>("code");
    // English is left out, since its forms are the ones the next test requires every other
    // language to avoid.
    for (const QString &code : LocalizationTable::shippedCodes()) {
        if (code != QStringLiteral("en"))
            QTest::newRow(qPrintable(code)) << code;
    }
}

void TestNumberTexts::everyLanguageWritesItsOwnForm()
{
    QFETCH(QString, code);
    choose(code);
    // No language writes a unit glued to the number the English way.
    for (const QString &english : {QStringLiteral("30s"), QStringLiteral("8ms"), QStringLiteral("0m 15s"),
                                   QStringLiteral("1h 5m"), QStringLiteral("5x")}) {
        // Rebuilds the value behind each English sample, chosen by the sample string. In this
        // language every result must differ from its English text.
        const QString text = english == QLatin1String("30s")      ? NumberTexts::seconds(30)
                             : english == QLatin1String("8ms")    ? NumberTexts::milliseconds(8)
                             : english == QLatin1String("0m 15s") ? NumberTexts::duration(15)
                             : english == QLatin1String("1h 5m")  ? NumberTexts::duration(3900)
                                                                  : NumberTexts::occurrences(5);
        QVERIFY2(text != english, qPrintable(code + QStringLiteral(": ") + text));
    }
    // A count is grouped in thousands as the language groups them.
    const QString count = NumberTexts::integer(NumberTexts::current(), 12345);
    QVERIFY2(NumberTexts::occurrences(12345).contains(count), qPrintable(code + QStringLiteral(": ") + NumberTexts::occurrences(12345)));
    // Sizes, rates and figures take the language's own decimal sign.
    const QLocale locale = NumberTexts::localeOf(code);
    // A locale whose zero digit is not the ASCII "0" writes native digits. Since the output keeps
    // Western digits, "." is then expected as the decimal sign.
    const QString point = locale.zeroDigit() == QLatin1String("0") ? locale.decimalPoint() : QStringLiteral(".");
    // For German this gives "1,5". Both bytes(1536), which is 1.5 KB, and the per-second unit
    // filled with 1.5 must contain it.
    const QString oneAndAHalf = QLatin1Char('1') + point + QLatin1Char('5');
    QVERIFY2(NumberTexts::bytes(1536).contains(oneAndAHalf), qPrintable(code + QStringLiteral(": ") + NumberTexts::bytes(1536)));
    const QString rate = localized(QStringLiteral("unit.perSecond"), {1.5});
    QVERIFY2(rate.contains(oneAndAHalf), qPrintable(code + QStringLiteral(": ") + rate));
    // Western digits only.
    for (const QString &text : {NumberTexts::integer(NumberTexts::current(), 1234567), NumberTexts::bytes(1536)}) {
        // Any character Unicode counts as a digit must be one of "0" to "9"; separators and
        // letters pass.
        for (const QChar c : text)
            QVERIFY2(!c.isDigit() || (c >= QLatin1Char('0') && c <= QLatin1Char('9')), qPrintable(code + QStringLiteral(": ") + text));
    }
}

void TestNumberTexts::templatesGroupOnlyWhatIsCounted_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    // A port, a process id, an exit status: written as they are.
    QTest::newRow("plain integer") << "de" << "Port %1$lld" << QVariant(qint64(19877)) << "Port 19877";
    // The apostrophe flag groups, so 19877 becomes "19.877" in German, while the plain "%1$lld" of
    // the row above stays "19877".
    QTest::newRow("grouped integer") << "de" << "%1$'lld Zeilen" << QVariant(qint64(19877)) << "19.877 Zeilen";
    // Without a position the placeholder takes the values in order. Russian groups with a no-break
    // space.
    QTest::newRow("grouped, sequential") << "ru" << "%'lld строк" << QVariant(qint64(19877)) << "19\u00a0877 строк";
    // 2.34 at one decimal is 2.3, written with the German comma.
    QTest::newRow("decimal sign") << "de" << "%1$.1f MB" << QVariant(2.34) << "2,3 MB";
    QTest::newRow("English decimal") << "en" << "%1$.2f" << QVariant(2.5) << "2.50";
    // Arabic keeps "." as its decimal sign here.
    QTest::newRow("Arabic decimal") << "ar" << "%1$.1f" << QVariant(1.5) << "1.5";
}

void TestNumberTexts::templatesGroupOnlyWhatIsCounted()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    // Fills with the locale of code rather than the installed table, so these rows need no
    // choose().
    QCOMPARE(TextTemplate::fill(text, {value}, NumberTexts::localeOf(code)), expected);
}

ZORLA_TEST(TestNumberTexts)
#include "tst_NumberTexts.moc"
