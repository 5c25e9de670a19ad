/*
 * Tests the localization layer at three levels. Pure functions such as Localization::resolve and
 * resolveCount, TextTemplate, ReadingDirection and tableCodeForPreferredLanguages get small tables
 * built by table() or explicit lists, and touch no shared state. localized(), localizedCount(),
 * localizedList() and localizedSentences() read whatever table was last passed to
 * Localization::installTable, which is process-wide, so any test that installs another table
 * relies on cleanup() to restore English. LanguageManager tests create a TestEnvironment first and
 * check what the manager stores, installs and signals. The last tests check the shipped tables
 * against English and run lookups while the table is swapped on another thread.
 */
#include "common/TestEnvironment.h"
#include "common/TestMain.h"
#include "l10n/CountedText.h"
#include "l10n/FormattedTexts.h"
#include "l10n/LanguageManager.h"
#include "l10n/ListText.h"
#include "l10n/LocalizationTable.h"
#include "l10n/PluralRules.h"
#include "l10n/ReadingDirection.h"
#include "l10n/SentenceText.h"
#include "l10n/TextLookup.h"
#include "l10n/TextTemplate.h"
#include "platform/AppSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

class TestLocalization : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void resolveFallsBackToEnglishThenKey_data();
    void resolveFallsBackToEnglishThenKey();
    void lookupReadsSelectedLanguageThenEnglish();
    void countedTextTakesTheSingularOfItsOwnTable_data();
    void countedTextTakesTheSingularOfItsOwnTable();
    void countedTextTakesTheFormOfItsLanguage_data();
    void countedTextTakesTheFormOfItsLanguage();
    void countedTextsOfTheProgram_data();
    void countedTextsOfTheProgram();
    void fillTemplate_data();
    void fillTemplate();
    void paragraphTakesItsFirstLetterOutsideIsolates_data();
    void paragraphTakesItsFirstLetterOutsideIsolates();
    void textsBeginInTheirLanguagesDirection_data();
    void textsBeginInTheirLanguagesDirection();
    void processIdsStayWithTheirNumber();
    void valuesOfTheOtherDirectionAreIsolated_data();
    void valuesOfTheOtherDirectionAreIsolated();
    void linesAreIsolatedInEitherSentence_data();
    void linesAreIsolatedInEitherSentence();
    void asciiLettersAreTheTablesLetters();
    void listsJoinAsTheLanguageDoes_data();
    void listsJoinAsTheLanguageDoes();
    void sentencesFollowAsTheLanguageWritesThem_data();
    void sentencesFollowAsTheLanguageWritesThem();
    void placeholdersOfTemplate_data();
    void placeholdersOfTemplate();
    void managerStartsFromSetting();
    void languagesByTheirOwnNames();
    void systemChoiceFromPreferredLanguages_data();
    void systemChoiceFromPreferredLanguages();
    void changeIsStoredInstalledAndSignalled();
    void formattersFillEveryPlaceholderInEveryLanguage();
    void shippedTablesMatchEnglish();
    void lookupWhileLanguageChangesOnAnotherThread();
};

namespace {

// Builds an in-memory table for a language code. Keys and the code are read as Latin-1 and the
// texts as UTF-8, so Hebrew, Arabic or "__MISSING__" values can be written directly.
std::shared_ptr<const LocalizationTable> table(const char *code, std::initializer_list<std::pair<const char *, const char *>> texts)
{
    QJsonObject object;
    for (const auto &[key, text] : texts)
        object.insert(QLatin1String(key), QString::fromUtf8(text));
    return LocalizationTable::fromJson(QLatin1String(code), object);
}

} // namespace

// QtTest runs this after every test function, including failed ones, so an installed test table
// never leaks into the next test.
void TestLocalization::cleanup()
{
    // Later tests expect lookups to read English unless they choose otherwise.
    Localization::installTable(LanguageManager::bundle(QStringLiteral("en")));
}

void TestLocalization::resolveFallsBackToEnglishThenKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("withSelected");
    QTest::addColumn<QString>("expected");

    QTest::newRow("selected has it") << "a.both" << true << "Beide";
    QTest::newRow("only English") << "a.english" << true << "English only";
    // "__MISSING__" in the selected table is treated as absent, so the English text is used
    // instead.
    QTest::newRow("missing marker counts as missing") << "a.marker" << true << "Marked";
    QTest::newRow("neither: the key") << "a.none" << true << "a.none";
    // The marker in English too leaves nothing to fall back on, so the key itself comes back.
    QTest::newRow("English marker: the key") << "a.englishMarker" << true << "a.englishMarker";
    QTest::newRow("no selected table") << "a.both" << false << "Both";
    // An empty string in the selected table is a real answer and is returned as is, with no
    // fall-back to English's "not empty".
    QTest::newRow("empty text is a text") << "a.empty" << true << "";
}

void TestLocalization::resolveFallsBackToEnglishThenKey()
{
    QFETCH(QString, key);
    QFETCH(bool, withSelected);
    QFETCH(QString, expected);
    const auto english = table("en", {{"a.both", "Both"}, {"a.english", "English only"}, {"a.marker", "Marked"},
                                      {"a.englishMarker", "__MISSING__"}, {"a.empty", "not empty"}});
    const auto german = table("de", {{"a.both", "Beide"}, {"a.marker", "__MISSING__"}, {"a.empty", ""}});
    // A null selected table means only English is consulted.
    QCOMPARE(Localization::resolve(withSelected ? german.get() : nullptr, english.get(), key), expected);
    // Without an English table a miss shows the key.
    if (expected == key)
        QCOMPARE(Localization::resolve(german.get(), nullptr, key), key);
}

void TestLocalization::lookupReadsSelectedLanguageThenEnglish()
{
    const auto english = LocalizationTable::english();
    QVERIFY(english);
    const auto german = LocalizationTable::load(QStringLiteral("de"));
    QVERIFY(german);
    // A key that English has and the German table lacks, if there is one.
    QString englishOnly;
    // The first key English has and German lacks. If German covers every key, englishOnly stays
    // empty and that check is skipped.
    for (const QString &key : english->keys()) {
        if (!german->text(key)) {
            englishOnly = key;
            break;
        }
    }

    // Installs the German bundle globally; localized() reads it from here on, until cleanup() puts
    // English back.
    Localization::installTable(LanguageManager::bundle(QStringLiteral("de")));
    QCOMPARE(localized(QStringLiteral("service.running")), *german->text(QStringLiteral("service.running")));
    // If the two texts were equal, the previous compare could not tell German from English.
    QVERIFY(localized(QStringLiteral("service.running")) != *english->text(QStringLiteral("service.running")));
    if (!englishOnly.isEmpty())
        QCOMPARE(localized(englishOnly), *english->text(englishOnly));
    QCOMPARE(localized(QStringLiteral("no.such.key")), QStringLiteral("no.such.key"));
    // Arguments given with an unknown key are ignored: the key comes back untouched, not filled.
    QCOMPARE(localized(QStringLiteral("no.such.key"), {1, 2}), QStringLiteral("no.such.key"));

    // A code without a table reads English first.
    Localization::installTable(LanguageManager::bundle(QStringLiteral("xx")));
    // The bundle for an unknown code must still answer, here with the English text.
    QCOMPARE(localized(QStringLiteral("service.running")), *english->text(QStringLiteral("service.running")));
    // Nor may a code reach outside the tables folder.
    QCOMPARE(LocalizationTable::load(QStringLiteral("../l10n/en")), nullptr);
}

void TestLocalization::countedTextTakesTheSingularOfItsOwnTable_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<bool>("withSelected");
    QTest::addColumn<QString>("expected");

    // In English only exactly 1 takes the ".one" text; 0, 2 and -1 all take the plural base text.
    QTest::newRow("English one") << "n.lines" << qint64(1) << false << "%lld line";
    QTest::newRow("English none") << "n.lines" << qint64(0) << false << "%lld lines";
    QTest::newRow("English many") << "n.lines" << qint64(2) << false << "%lld lines";
    QTest::newRow("English minus one") << "n.lines" << qint64(-1) << false << "%lld lines";
    // The selected German table supplies both forms when it has them.
    QTest::newRow("selected one") << "n.lines" << qint64(1) << true << "%lld Zeile";
    QTest::newRow("selected many") << "n.lines" << qint64(3) << true << "%lld Zeilen";
    // German has the plural only: its own text, never English's singular.
    QTest::newRow("selected without singular") << "n.events" << qint64(1) << true << "%lld Ereignisse";
    // "__MISSING__" in German sends the whole lookup to English, whose own ".one" form then
    // applies to 1.
    QTest::newRow("only English has it") << "n.matches" << qint64(1) << true << "%lld match";
    // Without any ".one" key, even a count of 1 reads the base text.
    QTest::newRow("no singular anywhere") << "n.plain" << qint64(1) << true << "%lld items";
    // Neither table has the key, so the key itself is the answer, whatever the count.
    QTest::newRow("missing everywhere") << "n.none" << qint64(1) << true << "n.none";
}

void TestLocalization::countedTextTakesTheSingularOfItsOwnTable()
{
    QFETCH(QString, key);
    QFETCH(qint64, count);
    QFETCH(bool, withSelected);
    QFETCH(QString, expected);
    const auto english = table("en", {{"n.lines", "%lld lines"}, {"n.lines.one", "%lld line"}, {"n.events", "%lld events"},
                                      {"n.events.one", "%lld event"}, {"n.matches", "%lld matches"},
                                      {"n.matches.one", "%lld match"}, {"n.plain", "%lld items"}});
    const auto german = table("de", {{"n.lines", "%lld Zeilen"}, {"n.lines.one", "%lld Zeile"}, {"n.events", "%lld Ereignisse"},
                                     {"n.matches", "__MISSING__"}});
    // resolveCount picks the form from the count and the language of whichever table answers.
    QCOMPARE(Localization::resolveCount(withSelected ? german.get() : nullptr, english.get(), key, count), expected);
}

void TestLocalization::countedTextTakesTheFormOfItsLanguage_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("key");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QString>("expected");

    // Russian forms as the rows expect them: 1 and 21 take "one", 3 and 22 take "few", 5 and 11
    // take "many".
    QTest::newRow("ru 1") << "ru" << "n.lines" << qint64(1) << "one";
    QTest::newRow("ru 3") << "ru" << "n.lines" << qint64(3) << "few";
    QTest::newRow("ru 5") << "ru" << "n.lines" << qint64(5) << "many";
    QTest::newRow("ru 11") << "ru" << "n.lines" << qint64(11) << "many";
    QTest::newRow("ru 21") << "ru" << "n.lines" << qint64(21) << "one";
    QTest::newRow("ru 22") << "ru" << "n.lines" << qint64(22) << "few";
    // A form the table lacks reads the table's own base text, not English.
    QTest::newRow("ru without few") << "ru" << "n.events" << qint64(3) << "base";
    // English answers for the key, and by English rules 21 is plural, so the base text "%lld
    // matches" is used rather than ".one".
    QTest::newRow("ru lacks the key: English") << "ru" << "n.matches" << qint64(21) << "%lld matches";
    // Japanese has no singular category, so "n.lines.one" is never read and the base text wins
    // even for 1.
    QTest::newRow("ja has no singular") << "ja" << "n.lines" << qint64(1) << "base";
    // French treats 0 as singular, unlike English.
    QTest::newRow("fr zero is singular") << "fr" << "n.lines" << qint64(0) << "one";
    // Arabic rows: 0 takes "zero", 2 "two" and 11 "many". 100 falls into the remaining category,
    // which has no key of its own, so the base text answers.
    QTest::newRow("ar zero") << "ar" << "n.lines" << qint64(0) << "zero";
    QTest::newRow("ar two") << "ar" << "n.lines" << qint64(2) << "two";
    QTest::newRow("ar 11") << "ar" << "n.lines" << qint64(11) << "many";
    QTest::newRow("ar 100") << "ar" << "n.lines" << qint64(100) << "base";
    // Chinese has one form for every count, so the base text answers.
    QTest::newRow("zh-Hans") << "zh-Hans" << "n.lines" << qint64(1) << "base";
}

void TestLocalization::countedTextTakesTheFormOfItsLanguage()
{
    QFETCH(QString, code);
    QFETCH(QString, key);
    QFETCH(qint64, count);
    QFETCH(QString, expected);
    const auto english = table("en", {{"n.lines", "%lld lines"}, {"n.lines.one", "%lld line"}, {"n.matches", "%lld matches"},
                                      {"n.matches.one", "%lld match"}, {"n.events", "%lld events"}, {"n.events.one", "%lld event"}});
    // The selected table has a key for every form but the remaining one for n.lines, while
    // n.events has only "one". The language code passed to fromJson decides which forms apply.
    QJsonObject texts{{"n.lines", "base"}, {"n.events", "base"}, {"n.events.one", "one"}};
    for (const char *form : {"zero", "one", "two", "few", "many"})
        texts.insert(QStringLiteral("n.lines.") + QLatin1String(form), QLatin1String(form));
    const auto selected = LocalizationTable::fromJson(code, texts);
    QCOMPARE(Localization::resolveCount(selected.get(), english.get(), key, count), expected);
}

void TestLocalization::countedTextsOfTheProgram_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("two");

    // These rows read the real shipped English table, so each key must exist there with a ".one"
    // form.
    QTest::newRow("log footer") << "logs.linesCount" << "1 line" << "2 lines";
    QTest::newRow("log copy") << "logs.linesCopied" << "Copied 1 line" << "Copied 2 lines";
    QTest::newRow("diagnosis log toggle") << "diagnostic.recentLogLines" << "1 recent log line" << "2 recent log lines";
    QTest::newRow("script viewer chip") << "scriptViewer.linesCount" << "1 line" << "2 lines";
    QTest::newRow("timeline footer") << "timeline.eventsCount" << "1 event" << "2 events";
    QTest::newRow("filter matches") << "processFilters.matchCount" << "1 match" << "2 matches";
    QTest::newRow("sandbox activity") << "streamRuleSandbox.entriesCount" << "1 entry" << "2 entries";
    QTest::newRow("prompt length") << "developerAPIs.charactersCount" << "1 character" << "2 characters";
}

void TestLocalization::countedTextsOfTheProgram()
{
    QFETCH(QString, key);
    QFETCH(QString, one);
    QFETCH(QString, two);
    QCOMPARE(localizedCount(key, 1), one);
    QCOMPARE(localizedCount(key, 2), two);
    // English treats 0 as plural, so the expected text is the 2-form with its digit swapped, e.g.
    // "2 lines" becomes "0 lines". This works because none of the expected texts hold another '2'.
    QCOMPARE(localizedCount(key, 0), QString(two).replace(QLatin1Char('2'), QLatin1Char('0')));
}

void TestLocalization::fillTemplate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantList>("args");
    QTest::addColumn<QString>("expected");

    // "%n$@" takes argument n as text and "%n$lld" as an integer; positions may appear in any
    // order.
    QTest::newRow("positional") << "%1$@ on %2$lld" << QVariantList{"api", 8080} << "api on 8080";
    QTest::newRow("reordered") << "%2$lld is used by %1$@" << QVariantList{"api", 8080} << "8080 is used by api";
    // A position may be used more than once.
    QTest::newRow("repeated") << "%1$@/%1$@" << QVariantList{"x"} << "x/x";
    // Unnumbered placeholders take the arguments in order, the same as %1$, %2$.
    QTest::newRow("sequential") << "%@ took %lld ms" << QVariantList{"GET", 1200} << "GET took 1200 ms";
    // printf's s and d are accepted alongside @ and lld.
    QTest::newRow("printf s and d") << "%1$s=%2$d" << QVariantList{"a", -3} << "a=-3";
    // Bare "%n" without a type is also positional.
    QTest::newRow("short form") << "%2 then %1" << QVariantList{"a", "b"} << "b then a";
    // ".1f" rounds to one decimal (82.46 to 82.5), and "%%" gives a single percent sign.
    QTest::newRow("decimal") << "%1$.1f%%" << QVariantList{82.46} << "82.5%";
    // Text that parses as a number is accepted for an integer placeholder.
    QTest::newRow("integer from text") << "status %1$lld" << QVariantList{"255"} << "status 255";
    // 9007199254740993 is 2^53+1, which a double cannot hold, so the integer must never pass
    // through floating point.
    QTest::newRow("large integer") << "%1$lld" << QVariantList{qint64(9007199254740993)} << "9007199254740993";
    // A placeholder without its argument is left in the output unchanged.
    QTest::newRow("missing argument stays") << "%1$@ and %2$@" << QVariantList{"one"} << "one and %2$@";
    QTest::newRow("no arguments for sequential") << "%@ and %lld" << QVariantList{"x"} << "x and %lld";
    QTest::newRow("surplus ignored") << "%1$@" << QVariantList{"a", "b"} << "a";
    QTest::newRow("percent sign") << "100%% of %1$@" << QVariantList{"it"} << "100% of it";
    // A percent sign that starts no placeholder, such as "% " or a trailing "%", stays as written.
    QTest::newRow("lone percent") << "50% of %1$@ %" << QVariantList{"it"} << "50% of it %";
    // Filling is a single pass: a value that itself looks like a placeholder is not expanded
    // again.
    QTest::newRow("value holding a placeholder") << "%1$@ %2$@" << QVariantList{"%2$@", "b"} << "%2$@ b";
    QTest::newRow("unicode") << "„%1$@“ ✅" << QVariantList{"Dienst"} << "„Dienst“ ✅";
}

void TestLocalization::fillTemplate()
{
    QFETCH(QString, text);
    QFETCH(QVariantList, args);
    QFETCH(QString, expected);
    QCOMPARE(TextTemplate::fill(text, args), expected);
}

void TestLocalization::paragraphTakesItsFirstLetterOutsideIsolates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    // The direction is that of the first strong letter.
    QTest::newRow("Latin first") << QStringLiteral("api تعمل.") << Qt::LeftToRight;
    QTest::newRow("Hebrew first") << QStringLiteral("שרת is running.") << Qt::RightToLeft;
    // Letters inside an isolate (U+2068 … U+2069) are skipped, so the Latin text after the name
    // decides.
    QTest::newRow("isolated name skipped") << QStringLiteral("\u2068שרת\u2069 is running.") << Qt::LeftToRight;
    // Isolates may nest; the whole outer isolate is skipped and the Arabic word decides.
    QTest::newRow("nested isolates skipped") << QStringLiteral("\u2066a \u2067ב\u2069 c\u2069 تعمل") << Qt::RightToLeft;
    // A right-to-left mark counts as a strong letter of its own.
    QTest::newRow("right-to-left mark") << QStringLiteral("\u200Fapi تعمل.") << Qt::RightToLeft;
    // Digits and punctuation carry no direction, so the answer is Auto.
    QTest::newRow("digits alone") << QStringLiteral("3000 (42)") << Qt::LayoutDirectionAuto;
}

void TestLocalization::paragraphTakesItsFirstLetterOutsideIsolates()
{
    QFETCH(QString, text);
    QFETCH(Qt::LayoutDirection, direction);
    QCOMPARE(ReadingDirection::paragraphDirection(text), direction);
}

void TestLocalization::textsBeginInTheirLanguagesDirection_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("led");
    // Left-to-right mark (U+200E) and right-to-left mark (U+200F), the marks ledBy puts in front.
    const QString lrm(QChar(0x200E));
    const QString rlm(QChar(0x200F));
    const QString isolatedHebrew = QStringLiteral("\u2068שרת-ראשי\u2069");
    QTest::newRow("en, Latin first") << "en" << QStringLiteral("api is running.") << QStringLiteral("api is running.");
    // A server that reads the isolate's letter would turn the sentence.
    QTest::newRow("en, isolated Hebrew name first")
        << "en" << isolatedHebrew + QStringLiteral(" is running.") << lrm + isolatedHebrew + QStringLiteral(" is running.");
    // A mark is added only when the first strong letter runs against the language's direction.
    QTest::newRow("de, Hebrew name first") << "de" << QStringLiteral("יומן läuft.") << lrm + QStringLiteral("יומן läuft.");
    // Digits are neutral, so the Hebrew word after them would set the direction without the mark.
    QTest::newRow("en, digits then Hebrew") << "en" << QStringLiteral("3000: שרת") << lrm + QStringLiteral("3000: שרת");
    // A text that already starts with the right mark gets no second one.
    QTest::newRow("en, already led") << "en" << lrm + QStringLiteral("יומן") << lrm + QStringLiteral("יומן");
    // With no letter at all there is no direction to correct, so nothing is added.
    QTest::newRow("en, no letters") << "en" << QStringLiteral("3000") << QStringLiteral("3000");
    QTest::newRow("ar, Latin first") << "ar" << QStringLiteral("api تعمل.") << rlm + QStringLiteral("api تعمل.");
    QTest::newRow("he, already led") << "he" << rlm + QStringLiteral("api פועל.") << rlm + QStringLiteral("api פועל.");
    // An empty text stays empty.
    QTest::newRow("empty") << "en" << QString() << QString();
}

void TestLocalization::textsBeginInTheirLanguagesDirection()
{
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(QString, led);
    // ledBy adds a mark only when needed, as the rows show.
    QCOMPARE(ReadingDirection::ledBy(code, text), led);
    // Read from its first letter, isolate or not, the text runs its language's way.
    if (ReadingDirection::firstLetterDirection(led) != Qt::LayoutDirectionAuto)
        QCOMPARE(ReadingDirection::firstLetterDirection(led), QLocale(code).textDirection());
}

void TestLocalization::processIdsStayWithTheirNumber()
{
    // "(PID" and its number stay on one line, in every language.
    static const QRegularExpression pid(QStringLiteral("PID([ \u00a0\u202f]*)%"));
    // Runs over every key of every shipped language's bundle. The pattern catches "PID" followed
    // by any run of spaces, no-break spaces or narrow no-break spaces, then a placeholder's "%".
    for (const QString &code : LocalizationTable::shippedCodes()) {
        const std::shared_ptr<const LocalizationTable> table = LanguageManager::bundle(code);
        for (const QString &key : table->keys()) {
            const QString text = table->text(key).value_or(QString());
            for (QRegularExpressionMatchIterator it = pid.globalMatch(text); it.hasNext();) {
                const QString between = it.next().captured(1);
                // Only a single U+00A0 passes: an ordinary space, no space at all or a narrow
                // no-break space fails, and the message names the language, the key and the text.
                QVERIFY2(between == QStringLiteral("\u00a0"), qPrintable(code + QStringLiteral(": ") + key + QStringLiteral(": ") + text));
            }
        }
    }
}

void TestLocalization::valuesOfTheOtherDirectionAreIsolated_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    // First-strong, left-to-right and right-to-left isolate openings, and the pop (U+2069) that
    // closes each of them.
    const QString fsi(QChar(0x2068));
    const QString lri(QChar(0x2066));
    const QString rli(QChar(0x2067));
    const QString pdi(QChar(0x2069));
    const QString hebrew = QStringLiteral("שרת-ראשי");
    // A name wholly of the other direction keeps its own order, isolated.
    QTest::newRow("Hebrew name, English") << "en" << QVariant(hebrew) << fsi + hebrew + pdi;
    // A wholly right-to-left value gets FSI in any left-to-right language, German as well as
    // English.
    QTest::newRow("Hebrew name, German") << "de" << QVariant(hebrew) << fsi + hebrew + pdi;
    // The same holds the other way round: a Latin value in an Arabic sentence is wrapped in FSI.
    QTest::newRow("Latin name, Arabic") << "ar" << QVariant(QStringLiteral("api v2")) << fsi + QStringLiteral("api v2") + pdi;
    // A value that begins in the other direction but holds the sentence's
    // letters too is a piece of the sentence: isolated in its direction.
    QTest::newRow("Hebrew-led mixed name, English") << "en" << QVariant(QStringLiteral("שרת-web")) << lri + QStringLiteral("שרת-web") + pdi;
    QTest::newRow("Arabic text led by a Latin name") << "ar" << QVariant(QStringLiteral("Zorla Varuv 2.0 متاح"))
                                                     << rli + QStringLiteral("Zorla Varuv 2.0 متاح") + pdi;
    // Nothing to set apart.
    QTest::newRow("Latin name, English") << "en" << QVariant(QStringLiteral("web")) << "web";
    // The value already runs the sentence's way, so it is inserted bare.
    QTest::newRow("Hebrew name, Hebrew") << "he" << QVariant(hebrew) << hebrew;
    // A value led by the sentence's own direction is not wrapped, even when other letters follow.
    QTest::newRow("Latin-led mixed name, English") << "en" << QVariant(QStringLiteral("web-שרת")) << "web-שרת";
    QTest::newRow("digits only, Arabic") << "ar" << QVariant(QStringLiteral("3000")) << "3000";
    // A value that is already a complete isolate is not wrapped again.
    QTest::newRow("already isolated, Arabic") << "ar" << QVariant(lri + QStringLiteral("/srv/app") + pdi) << lri + QStringLiteral("/srv/app") + pdi;
    // A number is formatted as digits, which carry no direction, so no isolate is added.
    QTest::newRow("number, Arabic") << "ar" << QVariant(qint64(8080)) << "8080";
    QTest::newRow("empty") << "en" << QVariant(QString()) << "";
}

void TestLocalization::valuesOfTheOtherDirectionAreIsolated()
{
    QFETCH(QString, code);
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    // Installs a table in the row's language, so the sentence direction is that language's. Both a
    // plain and a counted template are given.
    Localization::installTable(table(qPrintable(code), {{"v.plain", "<%1$@>"}, {"v.count", "%lld <%2$@>"}}));
    QCOMPARE(localized(QStringLiteral("v.plain"), {value}), QLatin1Char('<') + expected + QLatin1Char('>'));
    // In the counted template the count is argument 1 and the extra value argument 2, so the value
    // gets the same treatment as in the plain template.
    QCOMPARE(localizedCount(QStringLiteral("v.count"), 3, {value}), QStringLiteral("3 <") + expected + QLatin1Char('>'));
}

void TestLocalization::linesAreIsolatedInEitherSentence_data()
{
    // The isolate a value opens in a left-to-right and in a right-to-left
    // sentence (a null character: none).
    QTest::addColumn<QString>("value");
    QTest::addColumn<QChar>("inLeftToRight");
    QTest::addColumn<QChar>("inRightToLeft");
    // A null QChar stands for "no isolate".
    const QChar none;
    const QChar fsi(0x2068);
    const QChar lri(0x2066);
    const QChar rli(0x2067);
    const QChar pdi(0x2069);
    const QString hebrew = QStringLiteral("שרת-ראשי");
    QTest::newRow("empty") << QString() << none << none;
    // Digits and signs alone need no isolate in either sentence.
    QTest::newRow("digits and signs") << QStringLiteral("2026-12-13 15:00:00.000 [42] +3%") << none << none;
    // Plain Latin needs nothing in a left-to-right sentence and an FSI in a right-to-left one.
    QTest::newRow("ASCII line") << QStringLiteral("2026-12-13T15:00:00.000Z INFO request 7 handled") << none << fsi;
    // Escape, tab and next-line controls do not change the result.
    QTest::newRow("controls") << QStringLiteral(u"\u001b[31m\t\u0085red") << none << fsi;
    QTest::newRow("Latin-1 and Cyrillic") << QStringLiteral(u"Größe \u0444\u0430\u0442\u0430\u043b\u044c") << none << fsi;
    // Code units that join to beyond U+0590 without a right-to-left letter.
    QTest::newRow("Armenian") << QStringLiteral(u"\u0531\u0562 ok \u0586") << none << fsi;
    QTest::newRow("digits, then Armenian") << QStringLiteral(u"12 \u0586") << none << fsi;
    // The emoji is a surrogate pair; its units must not be read as right-to-left letters.
    QTest::newRow("emoji") << QStringLiteral(u"\U0001F525 fire") << none << fsi;
    // A wholly right-to-left line is the mirror case: FSI in a left-to-right sentence, nothing in
    // a right-to-left one.
    QTest::newRow("Hebrew") << hebrew << fsi << none;
    QTest::newRow("Arabic with its digits") << QStringLiteral(u"\u0661\u0662 خطأ في الاتصال") << fsi << none;
    // A line of both directions is opened in the sentence's direction, and only where that differs
    // from its first letter: LRI when Hebrew leads in a left-to-right sentence.
    QTest::newRow("Hebrew, then Latin") << QStringLiteral("שרת נפל: ERROR 500") << lri << none;
    // Latin first in a right-to-left sentence gives RLI.
    QTest::newRow("Latin, then Hebrew") << QStringLiteral("ERROR שרת נפל") << none << rli;
    // Arabic is the only strong direction present, so the line counts as wholly right-to-left.
    QTest::newRow("digits, then Arabic") << QStringLiteral("500: خطأ") << fsi << none;
    // Letters inside a closed isolate do not count, so this line is treated as Latin only.
    QTest::newRow("Hebrew name isolated in Latin") << QStringLiteral("up ") + fsi + hebrew + pdi + QStringLiteral(" now") << none << fsi;
    // The isolated Latin is likewise ignored, leaving a Hebrew line.
    QTest::newRow("Latin isolated in Hebrew") << lri + QStringLiteral("web") + pdi + QLatin1Char(' ') + hebrew << fsi << none;
    // A value that is wholly one closed isolate is already set apart in both sentences.
    QTest::newRow("only an isolate") << rli + hebrew + pdi << none << none;
    QTest::newRow("only an isolate of Latin") << lri + QStringLiteral("/srv/app") + pdi << none << none;
    // An isolate opened and never closed gets no further isolate in either direction.
    QTest::newRow("an isolate left open") << QStringLiteral("12 ") + fsi + hebrew + QStringLiteral(" up") << none << none;
}

void TestLocalization::linesAreIsolatedInEitherSentence()
{
    QFETCH(QString, value);
    QFETCH(QChar, inLeftToRight);
    QFETCH(QChar, inRightToLeft);
    QCOMPARE(ReadingDirection::isolateOpening(value, Qt::LeftToRight), inLeftToRight);
    QCOMPARE(ReadingDirection::isolateOpening(value, Qt::RightToLeft), inRightToLeft);
    // setApart wraps the value in the chosen opening and a closing U+2069, or returns it unchanged
    // when there is no opening.
    QCOMPARE(ReadingDirection::setApart(value, Qt::LeftToRight),
             inLeftToRight.isNull() ? value : inLeftToRight + value + QChar(0x2069));
}

void TestLocalization::asciiLettersAreTheTablesLetters()
{
    // ASCII is read without the character tables: the same letters.
    for (char16_t u = 0; u < 0x80; ++u) {
        const QString text(QChar{u});
        const Qt::LayoutDirection expected = QChar(u).direction() == QChar::DirL ? Qt::LeftToRight : Qt::LayoutDirectionAuto;
        QCOMPARE(ReadingDirection::firstLetterDirection(text), expected);
    }
}

void TestLocalization::listsJoinAsTheLanguageDoes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("expected");
    const QStringList three{"web", "api", "worker"};
    // English puts a comma before "and" when joining three items; German writes "und" without it.
    QTest::newRow("en") << "en" << three << "web, api, and worker";
    QTest::newRow("de") << "de" << three << "web, api und worker";
    // Japanese joins with the ideographic comma and no spaces.
    QTest::newRow("ja") << "ja" << three << "web、api、worker";
    // Simplified Chinese uses U+3001 between items and U+548C before the last.
    QTest::newRow("zh-Hans") << "zh-Hans" << three << QStringLiteral("web\u3001api\u548Cworker");
    // Each Latin name isolated in the right-to-left sentence.
    QTest::newRow("ar") << "ar" << three
                        << QStringLiteral("\u2068web\u2069 \u0648\u2068api\u2069 \u0648\u2068worker\u2069");
    // A single item is returned alone, with no joining word.
    QTest::newRow("one") << "de" << QStringList{"web"} << "web";
    // Each item of the other direction on its own, so the commas stay put.
    QTest::newRow("en, Hebrew names") << "en" << QStringList{"שרת", "יומן", "web"}
                                      << QStringLiteral("\u2068שרת\u2069, \u2068יומן\u2069, and web");
}

void TestLocalization::listsJoinAsTheLanguageDoes()
{
    QFETCH(QString, code);
    QFETCH(QStringList, items);
    QFETCH(QString, expected);
    // The table holds no texts, so the joining words and commas in the rows come from the code's
    // language alone.
    Localization::installTable(table(qPrintable(code), {}));
    QCOMPARE(localizedList(items), expected);
}

void TestLocalization::sentencesFollowAsTheLanguageWritesThem_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QString>("expected");
    // The system's words and a short finding get a stop; a part's own stop
    // is kept, and no comma follows it.
    QTest::newRow("en") << "en" << QStringList{"Error", "The system reported: No such file or directory", "Check the start command."}
                        << "Error. The system reported: No such file or directory. Check the start command.";
    // Japanese uses the ideographic full stop with no space between sentences.
    QTest::newRow("ja") << "ja" << QStringList{"エラー", "起動コマンドが終了しました。", "ポート: 54101"}
                        << "エラー。起動コマンドが終了しました。ポート: 54101。";
    QTest::newRow("zh-Hans") << "zh-Hans" << QStringList{"错误", "端口: 54101"} << "错误。端口: 54101。";
    QTest::newRow("ar") << "ar" << QStringList{"ثم شغّلها من جديد.", "المنفذ: 54101"} << "ثم شغّلها من جديد. المنفذ: 54101.";
    // Hindi ends its sentences with the danda (।).
    QTest::newRow("hi") << "hi" << QStringList{"त्रुटि", "पोर्ट: 54101"} << "त्रुटि। पोर्ट: 54101।";
    // Thai writes no stop: a space parts its sentences.
    QTest::newRow("th") << "th" << QStringList{"ข้อผิดพลาด", "พอร์ต: 54101"} << "ข้อผิดพลาด พอร์ต: 54101";
    // A stop inside closing marks counts; empty parts are left out.
    QTest::newRow("stop in quotes") << "en" << QStringList{"It said “done.”", QString(), "  ", "(Retry.)", "Port: 8080"}
                                    << "It said “done.” (Retry.) Port: 8080.";
    // The closing U+2069 is not a stop, so a stop is added after the isolate.
    QTest::newRow("isolated name last") << "en" << QStringList{QStringLiteral(u"Held by \u2068web\u2069"), "Start"}
                                        << QStringLiteral(u"Held by \u2068web\u2069. Start.");
    // A phrase alone, such as a state, is said as it is.
    QTest::newRow("one part") << "ja" << QStringList{"エラー", QString()} << "エラー";
    // No parts give an empty string, not a lone stop.
    QTest::newRow("nothing") << "en" << QStringList{} << QString();
}

void TestLocalization::sentencesFollowAsTheLanguageWritesThem()
{
    QFETCH(QString, code);
    QFETCH(QStringList, parts);
    QFETCH(QString, expected);
    // Uses the shipped bundle, so the joining depends on the real table of each language.
    Localization::installTable(LanguageManager::bundle(code));
    QCOMPARE(localizedSentences(parts), expected);
}

void TestLocalization::placeholdersOfTemplate_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    // "%%" is a literal percent sign, not a placeholder.
    QTest::newRow("none") << "Running 100%%" << QStringList{};
    // Each placeholder is listed as "position:type", in position order: "@" gives text and "lld"
    // gives integer.
    QTest::newRow("positional") << "%2$lld %1$@" << QStringList{"1:text", "2:integer"};
    // Unnumbered placeholders are listed as if numbered in order, so both writings of a template
    // compare equal.
    QTest::newRow("sequential equals positional") << "%@ %lld" << QStringList{"1:text", "2:integer"};
    // A ".2f" placeholder is listed as a decimal, whatever its precision.
    QTest::newRow("decimal") << "%1$.2f" << QStringList{"1:decimal"};
}

void TestLocalization::placeholdersOfTemplate()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(TextTemplate::placeholders(text), expected);
}

void TestLocalization::managerStartsFromSetting()
{
    // Settings written here stay inside this environment.
    TestEnvironment env;
    {
        // With nothing stored, the choice is "system".
        LanguageManager manager;
        QCOMPARE(manager.selectedLanguage(), QStringLiteral("system"));
    }
    // Stored before the second manager is built, which reads it when constructed.
    AppSettings::setValue(Preferences::appLanguage, QStringLiteral("de"));
    LanguageManager manager;
    QCOMPARE(manager.selectedLanguage(), QStringLiteral("de"));
    // Constructing the manager also installs the chosen language's table globally.
    QCOMPARE(Localization::currentTable()->code(), QStringLiteral("de"));

    const auto languages = LanguageManager::availableLanguages();
    // 40 entries: "system" first, then the languages, the last being Simplified Chinese under its
    // own name.
    QCOMPARE(languages.size(), 40);
    QCOMPARE(languages.first().first, QStringLiteral("system"));
    QCOMPARE(languages.last(), qMakePair(QStringLiteral("zh-Hans"), QStringLiteral("简体中文")));
}

void TestLocalization::languagesByTheirOwnNames()
{
    TestEnvironment env;
    QStringList codes;
    // Every code must appear only once in the list.
    for (const auto &[code, name] : LanguageManager::availableLanguages()) {
        QVERIFY2(!codes.contains(code), qPrintable(code));
        codes.append(code);
        if (code == QLatin1String("system"))
            continue;
        // The name as the language's speakers write it, accents and all
        // (CLDR's own name, which may add a region: "español de España").
        const QString native = QLocale(code).nativeLanguageName();
        // The offered name must be contained in the locale's native name, ignoring case.
        QVERIFY2(native.contains(name, Qt::CaseInsensitive), qPrintable(code + QStringLiteral(": ") + name + QStringLiteral(" / ") + native));
    }
    // "System Default" is in the language shown.
    QCOMPARE(LanguageManager::availableLanguages().first().second, QStringLiteral("System Default"));
    // Constructing a manager with German stored installs the German table, so the first entry's
    // label becomes German.
    AppSettings::setValue(Preferences::appLanguage, QStringLiteral("de"));
    {
        LanguageManager manager;
        QCOMPARE(LanguageManager::availableLanguages().first().second, QStringLiteral("Systemstandard"));
    }

    // Norwegian Bokmål is offered once; a stored "no" of an earlier version
    // still chooses it.
    QVERIFY(codes.contains(QStringLiteral("nb")));
    QVERIFY(!codes.contains(QStringLiteral("no")));
    // A stored "no" is turned into "nb" when read, in bundle() and in setSelectedLanguage alike.
    AppSettings::setValue(Preferences::appLanguage, QStringLiteral("no"));
    LanguageManager manager;
    QCOMPARE(manager.selectedLanguage(), QStringLiteral("nb"));
    QCOMPARE(Localization::currentTable()->code(), QStringLiteral("nb"));
    QCOMPARE(LanguageManager::bundle(QStringLiteral("no"))->code(), QStringLiteral("nb"));
    manager.setSelectedLanguage(QStringLiteral("no"));
    QCOMPARE(manager.selectedLanguage(), QStringLiteral("nb"));
}

void TestLocalization::systemChoiceFromPreferredLanguages_data()
{
    QTest::addColumn<QStringList>("preferred");
    QTest::addColumn<QString>("expected");

    // The first preferred language that has a table wins, and its region is dropped ("de-DE" gives
    // "de").
    QTest::newRow("first with a table") << QStringList{"de-DE", "fr-FR"} << "de";
    QTest::newRow("skips languages without a table") << QStringList{"xx-YY", "fr-CA", "de"} << "fr";
    // A script and region reduce to the table with that script.
    QTest::newRow("script and region") << QStringList{"zh-Hans-CN", "zh-CN", "zh"} << "zh-Hans";
    // A bare "zh" maps to the Simplified table.
    QTest::newRow("bare language takes script variant") << QStringList{"zh"} << "zh-Hans";
    // The underscore form is accepted as well as the hyphen form.
    QTest::newRow("underscore form") << QStringList{"pt_BR"} << "pt";
    // Matching ignores case.
    QTest::newRow("case differs") << QStringList{"ZH-hans"} << "zh-Hans";
    // With no match at all, or an empty list, the answer is English.
    QTest::newRow("nothing matches") << QStringList{"xx", "yy-ZZ"} << "en";
    QTest::newRow("empty list") << QStringList{} << "en";
    // English itself can be chosen before later entries.
    QTest::newRow("English preferred") << QStringList{"en-GB", "de"} << "en";
    // Traditional Chinese is another script: the Simplified table is no match.
    QTest::newRow("Taiwan") << QStringList{"zh-Hant-TW", "zh-TW"} << "en";
    // Hong Kong and Macao are taken as Traditional, so the next preferred language is used.
    QTest::newRow("Hong Kong, then German") << QStringList{"zh_HK", "de"} << "de";
    QTest::newRow("Traditional script alone") << QStringList{"zh-Hant"} << "en";
    QTest::newRow("Macao, then French") << QStringList{"zh-MO", "fr-FR"} << "fr";
    // Singapore counts as Simplified Chinese.
    QTest::newRow("Singapore is Simplified") << QStringList{"zh-SG"} << "zh-Hans";
    // "no" names Norwegian as a whole; its table is the Bokmål one.
    QTest::newRow("Norwegian") << QStringList{"no-NO"} << "nb";
    QTest::newRow("Norwegian Bokmål") << QStringList{"nb_NO"} << "nb";
    // Lists of the kind a desktop locale reports, produced by QLocale::uiLanguages.
    QTest::newRow("desktop locale no_NO") << QLocale(QStringLiteral("no_NO")).uiLanguages() << "nb";
    for (const char *name : {"zh_TW", "zh_HK", "zh_MO"})
        QTest::addRow("desktop locale %s", name) << QLocale(QLatin1String(name)).uiLanguages() << "en";
    QTest::newRow("desktop locale zh_CN") << QLocale(QStringLiteral("zh_CN")).uiLanguages() << "zh-Hans";
}

void TestLocalization::systemChoiceFromPreferredLanguages()
{
    QFETCH(QStringList, preferred);
    QFETCH(QString, expected);
    // The shipped codes are given here, not read from the resources, so the rows do not depend on
    // the real tables.
    const QStringList shipped{"de", "en", "fr", "nb", "pt", "zh-Hans"};
    QCOMPARE(LanguageManager::tableCodeForPreferredLanguages(preferred, shipped), expected);
}

void TestLocalization::changeIsStoredInstalledAndSignalled()
{
    TestEnvironment env;
    LanguageManager manager;
    // languageDidChange fires only when the language really changes; selectedLanguageChanged fires
    // on every set.
    QSignalSpy changed(&manager, &LanguageManager::languageDidChange);
    QSignalSpy written(&manager, &LanguageManager::selectedLanguageChanged);
    const Preference<QString> &key = Preferences::appLanguage;

    manager.setSelectedLanguage(QStringLiteral("de"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(written.count(), 1);
    // The choice is stored and the German table is installed at once.
    QCOMPARE(AppSettings::value(key), QStringLiteral("de"));
    QCOMPARE(localized(QStringLiteral("service.running")),
             *LocalizationTable::load(QStringLiteral("de"))->text(QStringLiteral("service.running")));

    // The same value again stores nothing and announces no change.
    AppSettings::remove(key);
    manager.setSelectedLanguage(QStringLiteral("de"));
    QCOMPARE(changed.count(), 1);
    // selectedLanguageChanged still fires for the repeated value, although nothing is stored.
    QCOMPARE(written.count(), 2);
    QVERIFY(!AppSettings::contains(key));

    manager.setSelectedLanguage(QStringLiteral("system"));
    QCOMPARE(changed.count(), 2);
    // "system" is stored as that literal text, not as a resolved language.
    QCOMPARE(AppSettings::text(key).value_or(QString()), QStringLiteral("system"));
    QCOMPARE(written.last().first().toString(), QStringLiteral("system"));

    // The choice survives a restart.
    manager.setSelectedLanguage(QStringLiteral("fr"));
    // A new manager reads the stored choice back.
    LanguageManager next;
    QCOMPARE(next.selectedLanguage(), QStringLiteral("fr"));
}

void TestLocalization::formattersFillEveryPlaceholderInEveryLanguage()
{
    // Keys of the formatters called below. Each one is first checked to exist in English, so a
    // renamed key fails here by name.
    const QStringList keys{
        "engineMatch.levelDetected", "engineMatch.frequencyReached", "settings.currentVersion",
        "serviceManager.attachedToProcess", "serviceManager.processTerminated", "engineActivity.elapsedOverThreshold",
        "engineActivity.elapsedUnderThreshold", "engineActivity.waitingBeforeAction", "engineActivity.wouldLaunchCmd",
        "engineActivity.wouldKillPort", "engineActivity.killPortDispatched", "engineActivity.timelineEntryAppended",
        "engineActivity.urlOpened", "engineActivity.urlInvalid", "engineActivity.clipboardCopied",
        "engineActivity.soundPlayed", "engineActivity.soundUnknown", "engineActivity.notificationFired",
        "engineActivity.commandLaunched", "engineActivity.commandFailed", "sshError.commandFailed",
        "streamRules.destructiveAlertBody", "streamRules.testedResult", "streamRules.trigger.frequency",
        "streamRules.trigger.absence", "serviceValidation.portConflict", "filterMenu.countItems",
        "remote.optimize.sshFailed",
    };
    for (const QString &key : keys)
        QVERIFY2(LocalizationTable::english()->text(key), qPrintable(key));

    // Each shipped language is installed in turn, and every formatter's output in it must have no
    // placeholder left unfilled.
    for (const QString &code : LocalizationTable::shippedCodes()) {
        Localization::installTable(LanguageManager::bundle(code));
        const QStringList texts{
            L10n::engineMatchLevelDetected(QStringLiteral("error"), QStringLiteral("warn")),
            L10n::engineMatchFrequency(5, QStringLiteral("5:60"), true),
            L10n::settingsCurrentVersion(QStringLiteral("1.2"), QStringLiteral("34")),
            L10n::serviceManagerAttachedToProcess(QStringLiteral("node"), 4242),
            L10n::serviceManagerProcessTerminated(QStringLiteral("node"), 4242),
            L10n::engineActivityElapsedOverThreshold(QStringLiteral("6m"), 300, 2),
            L10n::engineActivityElapsedUnderThreshold(QStringLiteral("1m"), 300),
            L10n::engineActivityWaitingBeforeAction(QStringLiteral("step 1/2"), 3),
            L10n::engineActivityWouldLaunchCmd(QStringLiteral("step 1/2"), QStringLiteral("make")),
            L10n::engineActivityWouldKillPort(QStringLiteral("step 1/2"), 3000),
            L10n::engineActivityKillPortDispatched(QStringLiteral("step 1/2"), 3000),
            L10n::engineActivityTimelineEntryAppended(QStringLiteral("step 1/2"), QStringLiteral("FF9500")),
            L10n::engineActivityUrlOpened(QStringLiteral("step 1/2"), QStringLiteral("http://x")),
            L10n::engineActivityUrlInvalid(QStringLiteral("step 1/2"), QStringLiteral("nil")),
            L10n::engineActivityClipboardCopied(QStringLiteral("step 1/2"), 12),
            L10n::engineActivitySoundPlayed(QStringLiteral("step 1/2"), QStringLiteral("Glass")),
            L10n::engineActivitySoundUnknown(QStringLiteral("step 1/2"), QStringLiteral("Nope")),
            L10n::engineActivityNotificationFired(QStringLiteral("step 1/2"), QStringLiteral("hi")),
            L10n::engineActivityCommandLaunched(QStringLiteral("step 1/2"), QStringLiteral("make")),
            L10n::engineActivityCommandFailed(QStringLiteral("step 1/2"), QStringLiteral("denied")),
            L10n::sshErrorCommandFailed(255, QStringLiteral("refused")),
            L10n::streamRulesDestructiveAlertBody(QStringLiteral("Rule"), QStringLiteral("Stop Service")),
            L10n::streamRulesTestedResult(QStringLiteral("Rule"), QStringLiteral("api")),
            L10n::streamRulesTriggerFrequency(5, 60),
            L10n::streamRulesTriggerAbsence(QStringLiteral("ready"), QStringLiteral("5")),
            L10n::serviceValidationPortConflict(8080, QStringLiteral("web")),
            L10n::filterMenuCountItems(3, QStringLiteral("services")),
            L10n::remoteOptimizeSshFailed(255, QStringLiteral("refused")),
        };
        for (const QString &text : texts) {
            QVERIFY2(TextTemplate::placeholders(text).isEmpty(), qPrintable(code + QStringLiteral(": unfilled: ") + text));
        }
        // The last text is the one from remoteOptimizeSshFailed; its two values must both appear.
        QVERIFY(texts.last().contains(QLatin1String("255")));
        QVERIFY(texts.last().contains(QLatin1String("refused")));
        // Index 25 is the serviceValidationPortConflict text, so adding or removing a formatter
        // above it shifts this index.
        QVERIFY(texts.at(25).contains(QLatin1String("8080")));
    }
}

void TestLocalization::shippedTablesMatchEnglish()
{
    const QStringList codes = LocalizationTable::shippedCodes();
    // English must be among the shipped codes.
    QVERIFY(codes.contains(QStringLiteral("en")));
    const auto english = LocalizationTable::english();
    QVERIFY(english);
    QVERIFY(english->text(QStringLiteral("service.running")));

    QStringList offered;
    for (const auto &language : LanguageManager::availableLanguages())
        offered.append(language.first);

    for (const QString &code : codes) {
        // Every shipped table must also be offered in the language list.
        QVERIFY2(offered.contains(code), qPrintable(code + QStringLiteral(" is not offered")));
        // Every value must be text: a number or null would silently vanish.
        QFile file(LocalizationTable::resourcePath(code));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // A file that does not parse, or whose top level is not an object, fails with its code.
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError && document.isObject(), qPrintable(code));
        const QJsonObject object = document.object();
        QVERIFY2(!object.isEmpty(), qPrintable(code));
        for (auto it = object.begin(); it != object.end(); ++it) {
            QVERIFY2(it.value().isString(), qPrintable(code + QLatin1Char(':') + it.key()));
            std::optional<QString> englishText = english->text(it.key());
            // A language's own counted forms ("x.few") answer to the English text "x".
            const QString base = it.key().section(QLatin1Char('.'), 0, -2);
            const QString form = it.key().section(QLatin1Char('.'), -1);
            if (!englishText && english->text(base + QStringLiteral(".one")) && PluralRules::categories(code).contains(form))
                englishText = english->text(base);
            QVERIFY2(englishText, qPrintable(code + QStringLiteral(": not in English: ") + it.key()));
            const auto placeholders = TextTemplate::placeholders(it.value().toString());
            QStringList expected = TextTemplate::placeholders(*englishText);
            // A form for exactly one number may spell it out ("two lines",
            // "one service affected") and keep its other values.
            const bool counted = english->text(base + QStringLiteral(".one")).has_value();
            if (counted && PluralRules::isSingleNumber(code, form))
                expected.removeAll(QStringLiteral("1:integer"));
            // Compared with English's full list only on a mismatch, so a single-number form passes
            // either with or without its count, and a failure shows both lists.
            if (placeholders != expected)
                QCOMPARE(placeholders, TextTemplate::placeholders(*englishText));
        }
    }
}

void TestLocalization::lookupWhileLanguageChangesOnAnotherThread()
{
    const auto german = LanguageManager::bundle(QStringLiteral("de"));
    const auto english = LanguageManager::bundle(QStringLiteral("en"));
    const QString key = QStringLiteral("service.stopped");
    // The only two texts a reader may ever see while the tables swap.
    const QStringList valid{*german->text(key), *english->text(key)};

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    // Four readers call localized() in a loop; any other answer, whether the key, an empty text or
    // a broken one, counts as wrong.
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                if (!valid.contains(localized(key)))
                    ++wrong;
            }
        });
    }
    // 2000 installs alternating between the two tables while the readers run.
    for (int i = 0; i < 2000; ++i)
        Localization::installTable(i % 2 ? german : english);
    // Stopped before joining, so each reader leaves its loop and join() returns.
    stop = true;
    for (std::thread &t : readers)
        t.join();
    QCOMPARE(wrong.load(), 0);
}

ZORLA_TEST(TestLocalization)
#include "tst_Localization.moc"
