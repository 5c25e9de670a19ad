/*
 * Checks each shipped language table against the English table and against a set of wording rules,
 * and checks that the Python check script judges the same way. tableProblems() does the work. It
 * parses one table, derives the keys the table must hold from the English table and the language's
 * plural categories, and runs every text through the helper checks, returning one line per problem
 * in a fixed order. The shipped tables must give no problems. faultCases() are small tables, each
 * listed with the problem heads it must give. scriptJudgesLikeTheTest sends the same cases and a
 * range of plural counts to the script and compares its verdicts with this code's through
 * headOf().
 */
#include "common/TestMain.h"
#include "l10n/LanguageManager.h"
#include "l10n/LocalizationTable.h"
#include "l10n/PluralRules.h"
#include "l10n/TextTemplate.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

// Every language table holds every English text: the same keys (plus the
// counted forms its language needs), no empty text, the same placeholders,
// the names that stay as written. scripts/check-l10n.py applies the same
// rules for translators; the last tests keep the two alike.
class TestTables : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void everyTableHoldsEveryEnglishText_data();
    void everyTableHoldsEveryEnglishText();
    void noTwoTablesAreTheSame();
    void checkFindsEachFault_data();
    void checkFindsEachFault();
    void pluralCategories_data();
    void pluralCategories();
    void scriptJudgesLikeTheTest();
};

namespace {

// A text equal to this marker is reported as empty, the same as a blank one.
const QString missingMarker = QStringLiteral("__MISSING__");
// The suffixes countedForm accepts as counted forms. "other" is not among them, so a key ending in
// ".other" is never taken as a form.
const QStringList formNames{"zero", "one", "two", "few", "many"};

// Texts that are code, a number, an address or the product name.
const QStringList sameAsEnglish{"app.title",
                                "processFilters.searchPlaceholder",
                                "serviceEditor.hostPlaceholder",
                                "serviceEditor.iconPlaceholder",
                                "serviceEditor.portPlaceholder",
                                "streamRuleSandbox.presetEaddrinuse"};

// The product name, routes, environment variables, file names and matched
// log tokens: a translation keeps every one its English text has.
QStringList protectedTokens(const QString &text)
{
    // Alternatives, in order: the product name, "/v1/" routes, "$" followed by upper-case variable
    // names, file names ending in .ini, .json, .sh or .log that are not part of a longer dotted or
    // hyphenated word, the quoted "terminal.command", and EADDRINUSE.
    static const QRegularExpression token(
        QStringLiteral(R"(Zorla Varuv|/v1/[A-Za-z0-9_/*.-]*|\$[A-Z][A-Z_]*|)"
                       R"((?<![\w.-])[A-Za-z0-9_-]+\.(?:ini|json|sh|log)(?![\w.-])|)"
                       R"("terminal\.command"|EADDRINUSE)"),
        QRegularExpression::UseUnicodePropertiesOption);
    QStringList found;
    for (const QRegularExpressionMatch &m : token.globalMatch(text))
        found.append(m.captured(0));
    // Duplicates are dropped, so a token English writes twice needs to appear only once in the
    // translation.
    found.removeDuplicates();
    return found;
}

// "x.few" of a counted English text "x" (one that has "x.one"): {"x", "few"}.
std::optional<std::pair<QString, QString>> countedForm(const QString &key, const QJsonObject &english)
{
    // Example: "c.lines.few", where English holds "c.lines" and "c.lines.one", gives {"c.lines",
    // "few"}. "c.lines" itself gives nothing, since "lines" is no form name. A key with no dot or
    // a leading dot also gives nothing.
    const qsizetype dot = key.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return std::nullopt;
    const QString base = key.left(dot);
    const QString form = key.mid(dot + 1);
    // A form suffix counts only when English has both the base and its ".one"; otherwise the key
    // is an ordinary one.
    if (!formNames.contains(form) || !english.contains(base) || !english.contains(base + QStringLiteral(".one")))
        return std::nullopt;
    return std::make_pair(base, form);
}

// The keys of the top-level object written more than once (a parser keeps
// only the last). Called on text that parsed.
QStringList duplicateKeys(const QByteArray &raw)
{
    const QString text = QString::fromUtf8(raw);
    QSet<QString> seen;
    QStringList duplicates;
    int depth = 0;
    // Walks the raw text with a depth counter for objects and arrays. A string literal at depth 1
    // followed, after whitespace, by ":" is a top-level key. Example: {"a": 1, "b": {"a": 2}, "a":
    // 3} gives ["a"], because the inner "a" is at depth 2.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('{') || c == QLatin1Char('['))
            ++depth;
        else if (c == QLatin1Char('}') || c == QLatin1Char(']'))
            --depth;
        if (c != QLatin1Char('"'))
            continue;
        qsizetype end = i + 1;
        while (end < text.size() && text.at(end) != QLatin1Char('"'))
            end += text.at(end) == QLatin1Char('\\') ? 2 : 1;
        const QString literal = text.mid(i, end - i + 1);
        qsizetype next = end + 1;
        while (next < text.size() && text.at(next).isSpace())
            ++next;
        if (depth == 1 && next < text.size() && text.at(next) == QLatin1Char(':')) {
            // Decodes the literal by parsing it as the only element of a JSON array, so an escaped
            // character and the same character written plainly count as one key.
            const QString key = QJsonDocument::fromJson(QByteArray("[") + literal.toUtf8() + "]").array().at(0).toString();
            if (seen.contains(key))
                duplicates.append(key);
            seen.insert(key);
        }
        // Jumping to the closing quote keeps braces and brackets inside strings from changing the
        // depth.
        i = end;
    }
    // A key written three times is reported once, and sorting fixes the order of the lines.
    duplicates.removeDuplicates();
    duplicates.sort();
    return duplicates;
}

// Wording a machine can check. French puts a no-break space before ":", ";",
// "?" and "!"; a language not written in Latin letters writes its own unit
// after a number ("30 से.", not "30 s").
// Words that say something else than the English term: "Dismiss" closes a
// banner, it does not ignore it; a rule's "Cooldown" is the pause between two
// firings, not a time spent waiting.
QStringList misreadings(const QString &code, const QString &key, const QString &text, const QString &englishText)
{
    // One entry reports a misreading when the English text contains term and the table of language
    // code contains word. Both comparisons ignore case.
    struct Misreading {
        const char *term;
        const char *code;
        const char *word; // UTF-8
    };
    static const QList<Misreading> known{
        {"cooldown", "el", "αναμονής"}, {"cooldown", "et", "ooteaeg"}, {"cooldown", "hu", "várakozási"},
        {"cooldown", "it", "attesa"}, {"cooldown", "lt", "laukimo"}, {"cooldown", "lv", "nogaidīšanas"},
        {"cooldown", "tr", "bekleme"}, {"dismiss", "ar", "تجاهل"}, {"dismiss", "fi", "ohita"},
        {"dismiss", "fr", "ignorer"}, {"dismiss", "id", "abaikan"}, {"dismiss", "it", "ignora"},
        {"dismiss", "nl", "negeren"}, {"dismiss", "vi", "bỏ qua"}, {"dismiss", "zh-Hans", "忽略"},
        {"dismiss", "he", "התעלמות"}, {"destructive", "fi", "puuttuva"}, {"degraded", "zh-Hans", "性能下降"},
        {"system default", "pl", "domyślny systemu"}, {"force absence", "ru", "вызвать"}, {"up to date", "hi", "आप अद्यतन"},
        {"service failed", "hu", "sikertelen"}, {"recent log line", "de", "'lld letzte"}, {"hung", "tr", "lld işlemi"},
        {"max per hour", "ru", "раз в час"}, {"max per hour", "uk", "частіше за годину"},
        {"ends it", "el", "τον τερματίζει"},
    };
    QStringList problems;
    // Entries for other languages never match, so one text can give several lines only within its
    // own language.
    for (const Misreading &m : known) {
        const QString word = QString::fromUtf8(m.word);
        const QString term = QString::fromLatin1(m.term);
        if (code == QLatin1String(m.code) && englishText.contains(term, Qt::CaseInsensitive)
            && text.contains(word, Qt::CaseInsensitive))
            problems.append(QStringLiteral("misread: %1 says \"%2\" for %3").arg(key, word, term));
    }
    return problems;
}

// A count's noun has its counted forms ("%lld service", "%lld services"),
// not both at once: "service(s)", "Dienst(e)", "servizio/i", "vez/veces",
// "fraværsregel/regler". The Hungarian article "a(z)" and the Korean
// particles "이(가)" are no counts. The alternative found, else empty.
QString alternatives(const QString &text)
{
    // The letter class covers ASCII, Latin-1 up to Latin Extended-B, Greek and Cyrillic. Hangul
    // lies outside it, so "이(가)" never matches. lower is lower-case ASCII plus the Latin-1
    // lower-case range.
    const QString letter = QStringLiteral(R"(A-Za-z\x{00c0}-\x{024f}\x{0370}-\x{03ff}\x{0400}-\x{04ff})");
    const QString lower = QStringLiteral(R"(a-z\x{00df}-\x{00ff})");
    // First form: a word directly followed by one to three letters in parentheses, as in
    // "Dienst(e)", unless it starts with "a(z)" or "A(z)". Second form: a word of at least three
    // letters, a slash, then one or two lower-case letters, as in "servizio/i". "TCP/IP" fails the
    // second form because "IP" is in capitals.
    static const QRegularExpression alternative(
        QStringLiteral(R"((?<![%1])(?![Aa]\(z\))[%1]+\([%1]{1,3}\)|(?<![\w%/])[%1]{3,}/[%2]{1,2}(?![\w/]))").arg(letter, lower),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QRegularExpression wordPair(QStringLiteral(R"((?<![\w/])([%1]+)/([%1]+)(?![\w/]))").arg(letter),
                                             QRegularExpression::UseUnicodePropertiesOption);
    if (const QRegularExpressionMatch m = alternative.match(text); m.hasMatch())
        return m.captured(0);
    // Word pairs the first pattern missed are reported in two cases. In the first, the second word
    // is longer and shares the first two letters: "vez/veces" shares "ve". In the second, the
    // second word has at least four letters and its first four appear in the first word.
    // "start/stop" passes: "stop" is shorter, starts differently and is not inside "start".
    for (const QRegularExpressionMatch &m : wordPair.globalMatch(text)) {
        const QString first = m.captured(1);
        const QString second = m.captured(2);
        const bool sameStart = second.size() > first.size() && first.left(2).toLower() == second.left(2).toLower();
        if (sameStart || (second.size() >= 4 && first.toLower().contains(second.left(4).toLower())))
            return m.captured(0);
    }
    return {};
}

// The program's own identifiers ("ruleSkipped") are never shown: a word in
// lower camel case is one, but for a few names and Irish words after an
// initial mutation ("nGearrthaisce", "bhFeidhm").
QStringList formProblems(const QString &code, const QString &key, const QString &text)
{
    QStringList problems;
    // Only the first alternative of a text is reported.
    const QString found = alternatives(text);
    if (!found.isEmpty())
        problems.append(QStringLiteral("alternatives: %1 writes \"%2\"; give it counted forms").arg(key, found));
    // Lower-case letters, a capital, then letters, as a whole word not touching "$", "%", ".", "/"
    // or "-". "ruleSkipped" matches; a placeholder, a path or a dotted key does not.
    static const QRegularExpression identifier(QStringLiteral(R"((?<![\w$%./-])([a-z]+)[A-Z][A-Za-z]*(?![\w./-]))"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    static const QStringList namesInCamelCase{"macOS", "dBm", "kB"};
    static const QStringList irishMutations{"n", "t", "h", "bh", "mb", "gc", "nd", "bp", "dt", "ng"};
    for (const QRegularExpressionMatch &m : identifier.globalMatch(text)) {
        // Capture 1 is the lower-case prefix, so in Irish "nGearrthaisce" passes on "n". The same
        // word in any other language is reported.
        if (namesInCamelCase.contains(m.captured(0)) || (code == QLatin1String("ga") && irishMutations.contains(m.captured(1))))
            continue;
        problems.append(QStringLiteral("identifier: %1 shows \"%2\"").arg(key, m.captured(0)));
        // Only the first identifier is reported. In the fault case "%lld ruleSkipped, macOS,
        // nGearrthaisce", German gives one line, for "ruleSkipped".
        break;
    }
    return problems;
}

QStringList wordingProblems(const QString &code, const QString &key, const QString &text, const QString &englishText)
{
    // Matches a plain space before ":", ";", "?" or "!", or a ";", "?" or "!" glued to the
    // character before it, either one followed by whitespace or the end. A colon glued to a word
    // is not caught. No-break and narrow no-break spaces pass.
    static const QRegularExpression frenchPunctuation(QStringLiteral(R"((?: [:;?!]|[^\s\x{00a0}\x{202f}][;?!])(?=\s|$))"),
                                                      QRegularExpression::UseUnicodePropertiesOption);
    // An integer, object or fixed-point placeholder, with or without the grouping flag, then at
    // most one space and a Latin unit such as "s", "min" or "B". In Hindi, "%2$@ s" matches.
    static const QRegularExpression latinUnit(
        QStringLiteral(R"(%(?:\d+\$)?'?(?:lld|ld|d|@|\.\d+f)[ \x{00a0}\x{202f}]?(?:s|ms|sec|min|h|B|bytes?)(?!\w))"),
        QRegularExpression::UseUnicodePropertiesOption);
    static const QStringList ownScriptUnits{"ar", "bg", "he", "hi", "ja", "ko", "ru", "th", "uk", "zh-Hans"};
    QStringList problems = misreadings(code, key, text, englishText);
    problems.append(formProblems(code, key, text));
    // "fr" and every "fr-" variant take this check. The message names the mark, which is the last
    // character of the match.
    if (code.section(QLatin1Char('-'), 0, 0) == QLatin1String("fr")) {
        const QRegularExpressionMatch m = frenchPunctuation.match(text);
        if (m.hasMatch())
            problems.append(QStringLiteral("punctuation: %1 needs a no-break space before \"%2\"").arg(key, m.captured(0).right(1)));
    }
    // The latin-unit check uses the exact code, so a regional variant of a listed language is not
    // checked.
    if (ownScriptUnits.contains(code)) {
        const QRegularExpressionMatch m = latinUnit.match(text);
        if (m.hasMatch())
            problems.append(QStringLiteral("latin unit: %1 writes \"%2\"").arg(key, m.captured(0)));
    }
    // One word per concept in a table ("сервис", not "служба", except the
    // support service).
    struct OtherWord {
        const char *code;
        const char *pattern; // UTF-8
        const char *word;    // UTF-8
    };
    // Each entry gives a language, a pattern its table must not match, and the word the table uses
    // instead. In the Russian and Ukrainian patterns, the lookahead lets the word through when the
    // support-service word follows it. So the fault case reports "строка службы" but passes
    // "строки службы поддержки".
    static const QList<OtherWord> otherWords{
        {"ru", R"(служб\w*\b(?!\s+поддержк))", "сервис"}, {"uk", R"(служб\w*\b(?!\s+підтримк))", "сервіс"},
        {"tr", "süreç", "işlem"}, {"he", "פורט", "פתחה"}, {"he", "בתים", "בייט"},
        {"pt", "gestor de pacotes", "gerenciador de pacotes"},
        {"tr", R"(%(?:\d+\$)?'?lld (?:işlemi|bağlantı noktas))", "işlem (PID %lld), %lld numaralı"},
        {"nl", R"(\bdienst(?:en)?\b)", "service"}, {"es", R"(\bordenador\w*)", "equipo"},
        {"ro", R"(\bcomputer\w*)", "calculator"}, {"el", R"(χιλ\.\s*δευτ)", "ms"},
        {"id", R"(%(?:\d+\$)?'?(?:lld|@) d\b)", "dtk"}, {"mt", R"((?-i:\bDEFAULT\b))", "PREDEFINIT"},
        {"th", "โปรเซส", "โพรเซส"},
    };
    // Every entry for the language is tried, so one text can give several "other word" lines.
    for (const OtherWord &other : otherWords) {
        if (code != QLatin1String(other.code))
            continue;
        // Compiled case-insensitively on every call. In the Maltese entry, "(?-i:...)" turns that
        // off, so "DEFAULT" is reported and "default" is not.
        const QRegularExpression pattern(QString::fromUtf8(other.pattern),
                                         QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = pattern.match(text);
        if (m.hasMatch())
            problems.append(QStringLiteral("other word: %1 says \"%2\" where the table says \"%3\"")
                                .arg(key, m.captured(0), QString::fromUtf8(other.word)));
    }
    // The register a table speaks in: Spanish and Italian "tú"/"tu", Dutch "je".
    static const QHash<QString, QString> otherRegister{
        {QStringLiteral("es"), QStringLiteral(R"(\b(?:usted(?:es)?|revise|vuelva|su gestor|deténgal[oa]s?)\b)")},
        {QStringLiteral("it"), QStringLiteral(R"(\b(?:voi|vostr[oaie]|guardate|avviatelo)\b)")},
        {QStringLiteral("nl"), QStringLiteral(R"(\buw\b)")},
        {QStringLiteral("ca"), QStringLiteral(R"(\b(?:vols|pots)\b)")},
    };
    // Only the languages keyed in otherRegister are checked, and only the first match of a text is
    // reported.
    if (otherRegister.contains(code)) {
        const QRegularExpression pattern(otherRegister.value(code),
                                         QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = pattern.match(text);
        if (m.hasMatch())
            problems.append(QStringLiteral("register: %1 says \"%2\"").arg(key, m.captured(0)));
    }
    // French and Italian write the typographic apostrophe; a straight one is
    // only the grouping flag of a count (%'lld).
    static const QRegularExpression straightApostrophe(QStringLiteral(R"((?<![%$])')"));
    if ((code == QLatin1String("fr") || code == QLatin1String("it")) && straightApostrophe.match(text).hasMatch())
        problems.append(QStringLiteral("apostrophe: %1 needs \u2019, not '").arg(key));
    return problems;
}

// A count grouped in thousands (%'lld) is grouped in every language, and a
// port, process id or status (%lld) in none: the indexes of the grouped and
// of the plain integer placeholders.
std::pair<QSet<int>, QSet<int>> groupedIntegers(const QString &text)
{
    // Capture 1 is the position, capture 2 the grouping apostrophe, capture 3 the conversion. "%%"
    // is a literal percent and takes no value. A placeholder without a position takes the next
    // sequential index, so "%'lld строк" puts index 1 in grouped. Only d, i and u count as
    // integers, so "%2$@" and "%.1f" land in neither set. "Port %1$lld is used by %2$@" gives
    // grouped {} and plain {1}.
    static const QRegularExpression placeholder(QStringLiteral(R"(%%|%(?:(\d+)\$)?('?)(?:\.\d+)?[hlqzjtL]*([diu@sfFge]))"));
    QSet<int> grouped;
    QSet<int> plain;
    int sequential = 0;
    for (const QRegularExpressionMatch &m : placeholder.globalMatch(text)) {
        if (m.captured(0) == QLatin1String("%%"))
            continue;
        const int index = m.hasCaptured(1) ? m.captured(1).toInt() : ++sequential;
        if (QStringLiteral("diu").contains(m.captured(3)))
            (m.captured(2).isEmpty() ? plain : grouped).insert(index);
    }
    return {grouped, plain};
}

QStringList groupingProblems(const QString &key, const QString &text, const QString &englishText)
{
    const auto [englishGrouped, englishPlain] = groupedIntegers(englishText);
    const auto [grouped, plain] = groupedIntegers(text);
    // Only a clash on the same index is reported. In the fault case, German "%1$'lld" against
    // English "%1$lld" is a clash. A placeholder missing from the translation clashes with
    // nothing; the placeholders check reports it.
    if (englishGrouped.intersects(plain) || englishPlain.intersects(grouped))
        return {QStringLiteral("grouping: %1 must write its counts as English does (%'lld grouped, %lld not)").arg(key)};
    return {};
}

// How each language sets a name apart in a sentence: its own quotation marks
// (French with a no-break space inside its guillemets). A name English sets
// apart is set apart in the translation too: a placeholder in the language's
// marks, and as many names in all as English has.
QStringList quoteProblems(const QString &code, const QString &key, const QString &text, const QString &englishText)
{
    static const QHash<QString, std::pair<QString, QString>> quotes = [] {
        QHash<QString, std::pair<QString, QString>> marks;
        const auto add = [&marks](const QString &codes, const char *opening, const char *closing) {
            for (const QString &c : codes.split(QLatin1Char(' ')))
                marks.insert(c, {QString::fromUtf8(opening), QString::fromUtf8(closing)});
        };
        add(QStringLiteral("ar ca el es it nb ru uk"), "«", "»");
        add(QStringLiteral("bg cs de et lt sk"), "„", "“");
        add(QStringLiteral("da en ga hi id ko lv ms mt pt th tr vi zh-Hans"), "“", "”");
        add(QStringLiteral("he hr hu pl ro"), "„", "”");
        add(QStringLiteral("fi sv"), "”", "”");
        add(QStringLiteral("fr"), "«\u00a0", "\u00a0»");
        add(QStringLiteral("ja"), "「", "」");
        add(QStringLiteral("nl"), "‘", "’");
        add(QStringLiteral("sl"), "»", "«");
        return marks;
    }();
    // Names are found in the English text by its curly double quotes, whatever the language being
    // checked.
    static const QRegularExpression englishQuoted(QStringLiteral("“([^”]*)”"));
    // A name that is exactly one object placeholder, such as "%1$@", must appear in the
    // translation wrapped in the language's marks. Other names are only counted.
    static const QRegularExpression onePlaceholder(QStringLiteral(R"(^%(?:\d+\$)?@$)"));
    const auto [opening, closing] = quotes.value(code, quotes.value(QStringLiteral("en")));
    QString normalized = text;
    // A narrow no-break space counts as a no-break space, so French may use either inside its
    // guillemets.
    normalized.replace(QChar(0x202f), QChar(0x00a0));
    qsizetype quoted = 0;
    for (const QRegularExpressionMatch &m : englishQuoted.globalMatch(englishText)) {
        ++quoted;
        const QString name = m.captured(1);
        // Returns at the first placeholder not set apart, so a key gives at most one quotes line.
        if (onePlaceholder.match(name).hasMatch() && !normalized.contains(opening + name + closing))
            return {QStringLiteral("quotes: %1 must set %2 apart as %3%2%4").arg(key, name, opening, closing)};
    }
    // Where one mark both opens and closes (Finnish, Swedish), each name holds two of them, hence
    // the halving. namesEnglish quotes two names. The Romanian case quotes only the placeholder:
    // found 1 < quoted 2, so it is reported.
    const qsizetype found = normalized.count(opening) / (opening == closing ? 2 : 1);
    if (found < quoted)
        return {QStringLiteral("quotes: %1 sets fewer names apart than English, in %2…%3").arg(key, opening, closing)};
    return {};
}

// A language with a form for a count says the number inside its sentence
// ("3 раза подряд"), not after a colon ("подряд, раз: 3"); a language with one
// text for every count words it so that it fits one too: no "them" in it.
QStringList countedProblems(const QString &code, const QString &key, const QString &text, const QStringList &forms)
{
    // A colon or fullwidth colon, optional spaces, then an unnumbered or first integer
    // placeholder. "Строк: %lld" matches.
    static const QRegularExpression afterColon(QStringLiteral(R"([:\x{ff1a}][ \x{00a0}\x{202f}]*%(?:1\$)?'?(?:lld|ld|d))"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    static const QHash<QString, QString> pluralWords{
        {QStringLiteral("zh-Hans"), QStringLiteral("它们|这些|那些")},
        {QStringLiteral("vi"), QStringLiteral(R"(\b(?:chúng|những|các)\b)")},
        {QStringLiteral("ja"), QStringLiteral("それら")},
        {QStringLiteral("ko"), QStringLiteral("그것들")},
        {QStringLiteral("id"), QStringLiteral(R"(\bmereka\b)")},
        {QStringLiteral("ms"), QStringLiteral(R"(\bmereka\b)")},
        {QStringLiteral("th"), QStringLiteral("พวกมัน|เหล่านี้|เหล่านั้น")},
    };
    // A language with counted forms gets only the colon check. A language with none gets the
    // plural-word check, and only if a pattern exists for its code.
    if (!forms.isEmpty()) {
        if (const QRegularExpressionMatch m = afterColon.match(text); m.hasMatch())
            return {QStringLiteral("count after colon: %1 writes \"%2\"; say the number in the sentence, with its form")
                        .arg(key, m.captured(0))};
        return {};
    }
    if (!pluralWords.contains(code))
        return {};
    // Compiled case-insensitively on every call. In the fault case, the Chinese text of "c.lines"
    // contains one of these words and is reported.
    const QRegularExpression words(pluralWords.value(code),
                                   QRegularExpression::UseUnicodePropertiesOption | QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch m = words.match(text); m.hasMatch())
        return {QStringLiteral("plural word: %1 says \"%2\" in its one text for every count").arg(key, m.captured(0))};
    return {};
}

// Whether a text says more than its values: "%lld" alone needs no forms.
bool hasWords(const QString &text)
{
    // The same placeholder pattern as groupedIntegers. Removing every placeholder and "%%" leaves
    // the wording, and any letter left means the text says more than its value. "%lld" alone gives
    // false.
    static const QRegularExpression placeholder(QStringLiteral(R"(%%|%(?:(\d+)\$)?('?)(?:\.\d+)?[hlqzjtL]*([diu@sfFge]))"));
    const QString rest = QString(text).remove(placeholder);
    return std::any_of(rest.begin(), rest.end(), [](QChar c) { return c.isLetter(); });
}

// A ".one" that copies the other form where English tells them apart.
// Hungarian and Turkish keep a noun singular after every number, Maltese from
// eleven on; elsewhere a word has one form for both ("fois", "-mal", "rida",
// "सेकंड").
QStringList sameFormProblems(const QString &code, const QJsonObject &table, const QJsonObject &english,
                             const QStringList &counted, const QStringList &forms)
{
    // These languages skip the whole check.
    static const QStringList singularAfterNumbers{"hu", "tr", "mt"};
    // Per language, the counted bases whose ".one" may be written like the base.
    static const QHash<QString, QStringList> sameForms = [] {
        const QStringList characters{"developerAPIs.charactersCount"};
        const QStringList matches{"processFilters.matchCount"};
        const QStringList health{"engineTrigger.healthCheckFailed", "streamRules.trigger.healthCheckFailed"};
        const QStringList lines{"logs.linesCopied", "logs.linesCount", "scriptViewer.linesCount"};
        const QStringList failures{"streamRuleSandbox.consecutiveFailures"};
        return QHash<QString, QStringList>{
            {QStringLiteral("da"), characters + matches + failures},
            {QStringLiteral("nb"), characters + matches + failures},
            {QStringLiteral("de"), characters + matches + health},
            {QStringLiteral("hi"), characters + matches + health + QStringList{"supportEmail.rateLimited"}},
            {QStringLiteral("sv"), characters},
            {QStringLiteral("fr"), health},
            {QStringLiteral("nl"), health},
            {QStringLiteral("ru"), health},
            {QStringLiteral("sl"), health},
            {QStringLiteral("et"), lines},
            {QStringLiteral("ga"), lines + QStringList{"streamRuleSandbox.entriesCount", "timeline.eventsCount"}},
        };
    }();
    // A language without a "one" category has no ".one" key to compare.
    if (!forms.contains(QStringLiteral("one")) || singularAfterNumbers.contains(code))
        return {};
    QStringList problems;
    for (const QString &base : counted) {
        const QString one = base + QStringLiteral(".one");
        // Skipped where English itself writes both forms alike, or where the language lists the
        // base in sameForms.
        if (english.value(one) == english.value(base) || sameForms.value(code).contains(base))
            continue;
        const QJsonValue text = table.value(one);
        // Reports a ".one" whose text equals the base text and has words. German "%lld lines" for
        // both is reported; a bare "%lld" for both is not.
        if (text.isString() && text == table.value(base) && hasWords(text.toString()))
            problems.append(QStringLiteral("same forms: %1 is its other form's text").arg(one));
    }
    return problems;
}

// Texts shown together, in one menu or one row of buttons: no two may take
// the same access key ("&K"), else pressing it only moves between them.
QStringList accessKeyProblems(const QJsonObject &table)
{
    // Each group is checked on its own, so a letter may repeat across groups.
    static const QList<QStringList> shownTogether = {
        {"qtText.undo", "qtText.redo", "qtText.cut", "qtText.copy", "qtText.copyLinkLocation", "qtText.paste",
         "qtText.delete", "qtText.selectAll"},
        {"common.ok", "common.cancel", "common.close", "common.save", "qtText.yes", "qtText.no", "qtText.open",
         "qtText.discard", "qtText.apply"},
    };
    static const QRegularExpression accessKey(QStringLiteral("&(.)"));
    QStringList problems;
    for (const QStringList &group : shownTogether) {
        QMap<QString, QString> taken;
        for (const QString &key : group) {
            // "&&" is a written ampersand. Removing it first keeps it from taking a key, so "R&&D"
            // has none. A missing key gives an empty text and is skipped.
            const QString text = table.value(key).toString().replace(QStringLiteral("&&"), QString());
            // The character after the first "&" is the key, lower-cased so that "&R" and "&r"
            // collide. The first key in group order keeps the letter, and each later key on it is
            // reported with the first one's name. "&Rückgängig" on undo takes "r", so
            // "&Rüberholen" on copy is reported.
            const QString letter = accessKey.match(text).captured(1).toLower();
            if (letter.isEmpty())
                continue;
            if (taken.contains(letter))
                problems.append(QStringLiteral("access key: %1 takes \"%2\" as %3 does").arg(key, letter, taken.value(letter)));
            else
                taken.insert(letter, key);
        }
    }
    return problems;
}

QString joined(const QStringList &list)
{
    // "none" stands in the message for an empty placeholder list.
    return list.isEmpty() ? QStringLiteral("none") : list.join(QLatin1Char(' '));
}

// The problems of one table, one line each, worded as the script words them.
QStringList tableProblems(const QString &code, const QByteArray &raw, const QJsonObject &english)
{
    // Input that does not parse, or is not an object, returns that single line and nothing else.
    // Otherwise the lines come in a fixed order: duplicates, missing keys, extras, the per-key
    // checks in key order, same forms, then access keys. The fault cases and the script comparison
    // compare lists in this order, so reordering these steps changes their results.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(raw, &error);
    if (error.error != QJsonParseError::NoError)
        return {QStringLiteral("invalid JSON: ") + error.errorString()};
    if (!document.isObject())
        return {QStringLiteral("invalid JSON: the table must be one object")};
    const QJsonObject table = document.object();
    QStringList problems;
    for (const QString &key : duplicateKeys(raw))
        problems.append(QStringLiteral("duplicate key: ") + key);

    // The keys a table of this language must hold, each with the English text
    // it answers to: a counted form answers to English's own form, else the base.
    const QStringList forms = PluralRules::categories(code);
    QMap<QString, QString> expected;
    // Every English key that is not a counted form is expected, answering to its own English text.
    for (auto it = english.begin(); it != english.end(); ++it) {
        if (!countedForm(it.key(), english))
            expected.insert(it.key(), it.value().toString());
    }
    // The counted texts: English has their base and ".one".
    QStringList counted;
    // A base counts as counted only when English has both the base and its ".one".
    for (const QString &key : english.keys()) {
        if (key.endsWith(QStringLiteral(".one")) && english.contains(key.chopped(4)))
            counted.append(key.chopped(4));
    }
    for (const QString &base : std::as_const(counted)) {
        for (const QString &form : forms) {
            const QString formKey = base + QLatin1Char('.') + form;
            // Each form the language needs is expected. It answers to English's text for that form
            // if English has one, else to the base. For Russian, "c.lines.one" answers to "%lld
            // line" and "c.lines.few" to "%lld lines". A form the language lacks, such as Japanese
            // "c.lines.one", is not expected and shows up as extra.
            expected.insert(formKey, english.value(english.contains(formKey) ? formKey : base).toString());
        }
    }

    // QMap iterates in key order, so the missing lines come sorted.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        if (!table.contains(it.key()))
            problems.append(QStringLiteral("missing: ") + it.key());
    }
    QStringList keys = table.keys();
    keys.sort();
    for (const QString &key : keys) {
        if (expected.contains(key))
            continue;
        // An unexpected counted form names the forms the language does need; any other unexpected
        // key is reported as absent from English.
        if (const auto form = countedForm(key, english))
            problems.append(QStringLiteral("extra: %1 (%2 has no \"%3\" form; it needs: %4)")
                                .arg(key, code, form->second,
                                     forms.isEmpty() ? QStringLiteral("only the base key") : forms.join(QStringLiteral(", "))));
        else
            problems.append(QStringLiteral("extra: %1 (not in en.json)").arg(key));
    }

    // Only expected keys are checked further, since an extra key has no English text to compare
    // with.
    for (const QString &key : keys) {
        if (!expected.contains(key))
            continue;
        const QJsonValue value = table.value(key);
        const QString englishText = expected.value(key);
        // A number or an object cannot be checked as text, so the key gets no further check.
        if (!value.isString()) {
            problems.append(QStringLiteral("not text: ") + key);
            continue;
        }
        const QString text = value.toString();
        // A blank text counts as empty only when its English text is not blank too. An empty or
        // marked text gets no other check.
        if (text == missingMarker || (text.trimmed().isEmpty() && !englishText.trimmed().isEmpty())) {
            problems.append(QStringLiteral("empty: ") + key);
            continue;
        }
        // The two placeholder lists, with entries such as "1:integer", must be equal. A changed
        // kind, a lost value or an added one is reported, while reordered positions such as "%2$@
        // nutzt %1$lld" pass.
        QStringList want = TextTemplate::placeholders(englishText);
        const QStringList have = TextTemplate::placeholders(text);
        const auto form = countedForm(key, english);
        // Where this form stands for a single number in the language, the text may write the count
        // out, so the count placeholder is not required: Arabic "two" passes without "%lld".
        // Russian "one" also covers 21, so its count must stay.
        if (have != want && form && PluralRules::isSingleNumber(code, form->second))
            want.removeAll(QStringLiteral("1:integer")); // "سطران": the count written out
        if (have != want)
            problems.append(QStringLiteral("placeholders: %1 has %2, English has %3").arg(key, joined(have), joined(want)));
        // The grouping, name and fixed-text checks all compare against the English text this key
        // answers to.
        problems.append(groupingProblems(key, text, englishText));
        for (const QString &token : protectedTokens(englishText)) {
            if (!text.contains(token))
                problems.append(QStringLiteral("changed name: %1 must keep %2").arg(key, token));
        }
        if (sameAsEnglish.contains(key) && text != englishText)
            problems.append(QStringLiteral("changed: %1 must stay '%2'").arg(key, englishText));
        problems.append(wordingProblems(code, key, text, englishText));
        problems.append(quoteProblems(code, key, text, englishText));
        // Korean words a sentence so that no particle is chosen after a name
        // or a number, rather than writing both ("을(를)", "(으)로").
        static const QRegularExpression koreanParticle(QStringLiteral("\\((?:이|가|을|를|은|는|과|와|으)\\)"));
        // Only Korean is checked for a particle written in parentheses.
        if (const QRegularExpressionMatch m = koreanParticle.match(text); code == QLatin1String("ko") && m.hasMatch())
            problems.append(QStringLiteral("particle: %1 writes \"%2\"; word it so that no particle is chosen").arg(key, m.captured(0)));
        // Counted checks run only on counted bases and their forms.
        if (form || counted.contains(key))
            problems.append(countedProblems(code, key, text, forms));
    }
    // These last two checks look at the whole table, so their lines follow all per-key lines.
    problems.append(sameFormProblems(code, table, english, counted, forms));
    problems.append(accessKeyProblems(table));
    return problems;
}

QJsonObject shippedEnglish()
{
    // An unreadable file gives an empty object, which the size check in the test rejects.
    QFile file(LocalizationTable::resourcePath(QStringLiteral("en")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A problem's kind and key, the part both checkers word alike.
QString headOf(const QString &problem)
{
    // The kind plus the first whitespace-free word after it: "extra: d.old (not in en.json)" gives
    // "extra: d.old", and "invalid JSON: …" gives "invalid JSON". Only this part is compared with
    // the script's lines.
    static const QRegularExpression head(QStringLiteral(R"(^(invalid JSON|[a-z ]+: \S+))"));
    return head.match(problem).captured(1);
}

QString scriptPath()
{
    // Joins the source-directory string macro and the script's relative path at compile time.
    return QStringLiteral(ZORLA_SOURCE_DIR "/scripts/check-l10n.py");
}

// English of the fault cases: one plain text, one with values, one counted text.
const QByteArray faultEnglish = R"({"a.title": "Zorla Varuv", "b.port": "Port %1$lld is used by %2$@",
                                    "c.lines": "%lld lines", "c.lines.one": "%lld line"})";
// English of the cases about names in sentences: a value and a button's name
// set apart in quotation marks.
const QByteArray namesEnglish = R"({"a.title": "Zorla Varuv", "d.trigger": "The trigger “%1$@” ignores lines: “Start” ends it"})";

// One table to check, its language, the heads it must give in order, and the English it is judged
// against: faultEnglish unless the case names another.
struct FaultCase {
    const char *name;
    QString code;
    QByteArray table;
    QStringList expected;
    QByteArray english = faultEnglish;
};

// A table of each fault and the problems (kind and key) it must give.
QList<FaultCase> faultCases()
{
    // The base lacks only "c.lines.one" of faultEnglish. table() wraps the base plus extra entries
    // in braces; plain() takes a whole table as written.
    const QByteArray base = R"("a.title": "Zorla Varuv", "b.port": "Port %1$lld is used by %2$@", "c.lines": "%lld lines")";
    const auto table = [&base](const char *more) { return QByteArray("{") + base + more + "}"; };
    const auto plain = [](const char *text) { return QByteArray(text); };
    // List order is the order the script receives the tables in, and each case's index names its
    // folder.
    return {
        {"complete", "de", table(R"(, "c.lines.one": "%lld Zeile")"), {}},
        {"English gained a key", "de", plain(R"({"a.title": "Zorla Varuv"})"),
         {"missing: b.port", "missing: c.lines", "missing: c.lines.one"}},
        {"key English lacks", "de", table(R"(, "c.lines.one": "x %lld", "d.old": "alt")"), {"extra: d.old"}},
        {"empty and marker", "de",
         plain(R"({"a.title": "Zorla Varuv", "b.port": " ", "c.lines": "__MISSING__", "c.lines.one": "%lld"})"),
         {"empty: b.port", "empty: c.lines"}},
        {"integer became text", "de",
         plain(R"({"a.title": "Zorla Varuv", "b.port": "Port %1$@ von %2$@", "c.lines": "%lld", "c.lines.one": "%lld"})"),
         {"placeholders: b.port"}},
        {"value lost", "de",
         plain(R"({"a.title": "Zorla Varuv", "b.port": "Port %1$lld belegt", "c.lines": "%lld", "c.lines.one": "eine"})"),
         {"placeholders: b.port"}},
        // German "one" is 1 alone: "eine Zeile" may write it out.
        {"reordered values are fine", "de",
         plain(R"({"a.title": "Zorla Varuv", "b.port": "%2$@ nutzt %1$lld", "c.lines": "%1$lld", "c.lines.one": "%lld"})"), {}},
        {"not text", "de", plain(R"({"a.title": "Zorla Varuv", "b.port": 3, "c.lines": "%lld", "c.lines.one": "%lld"})"),
         {"not text: b.port"}},
        {"invalid JSON", "de", plain(R"({"a.title": "Zorla Varuv",})"), {"invalid JSON"}},
        {"duplicate", "de", table(R"(, "c.lines.one": "%lld", "c.lines": "%lld")"), {"duplicate key: c.lines"}},
        {"product name translated", "de",
         plain(R"({"a.title": "Zorla", "b.port": "%1$lld %2$@", "c.lines": "%lld", "c.lines.one": "%lld"})"),
         {"changed name: a.title"}},
        {"Japanese has no singular", "ja", table(R"(, "c.lines.one": "%lld 行")"), {"extra: c.lines.one"}},
        {"Japanese needs none", "ja", table(""), {}},
        {"Russian needs few and many", "ru", table(R"(, "c.lines.one": "%lld строка")"),
         {"missing: c.lines.few", "missing: c.lines.many"}},
        {"Russian complete", "ru",
         table(R"(, "c.lines.one": "%lld строка", "c.lines.few": "%lld строки", "c.lines.many": "%lld строк")"), {}},
        {"Arabic writes two out", "ar",
         table(R"(, "c.lines.zero": "لا أسطر", "c.lines.one": "سطر واحد", "c.lines.two": "سطران", "c.lines.few": "%lld أسطر", "c.lines.many": "%lld سطرًا")"),
         {}},
        {"French colon after a plain space", "fr",
         plain(R"({"a.title": "Zorla Varuv", "b.port": "Port %1$lld : %2$@", "c.lines": "%lld", "c.lines.one": "%lld"})"),
         {"punctuation: b.port"}},
        {"French question mark glued", "fr",
         plain(R"({"a.title": "Zorla Varuv", "b.port": "Port %1$lld pris par %2$@?", "c.lines": "%lld", "c.lines.one": "%lld"})"),
         {"punctuation: b.port"}},
        {"French with no-break spaces", "fr",
         plain(R"({"a.title": "Zorla Varuv", "b.port": "Port %1$lld\u00a0: %2$@\u202f?", "c.lines": "%lld", "c.lines.one": "%lld"})"),
         {}},
        {"Hindi seconds in Latin letters", "hi",
         plain(R"({"a.title": "Zorla Varuv", "b.port": "पोर्ट %1$lld %2$@ s", "c.lines": "%lld", "c.lines.one": "%lld"})"),
         {"latin unit: b.port"}},
        {"Hindi seconds in its own letters", "hi",
         plain(R"({"a.title": "Zorla Varuv", "b.port": "पोर्ट %1$lld %2$@ से.", "c.lines": "%lld", "c.lines.one": "%lld"})"),
         {}},
        {"French straight apostrophe", "fr",
         plain(R"({"a.title": "Zorla Varuv", "b.port": "Port %1$lld pris par l'outil %2$@", "c.lines": "%lld", "c.lines.one": "%lld"})"),
         {"apostrophe: b.port"}},
        {"Russian word of another table", "ru",
         table(R"(, "c.lines.one": "%lld строка службы", "c.lines.few": "%lld строки службы поддержки", "c.lines.many": "%lld строк")"),
         {"other word: c.lines.one"}},
        {"Spanish in the other register", "es",
         plain(R"({"a.title": "Zorla Varuv", "b.port": "Revise el puerto %1$lld de %2$@", "c.lines": "%lld", "c.lines.one": "%lld"})"),
         {"register: b.port"}},
        // A port stays as it is; a count is grouped where English groups it.
        {"port grouped", "de",
         plain(R"({"a.title": "Zorla Varuv", "b.port": "Port %1$'lld nutzt %2$@", "c.lines": "%lld", "c.lines.one": "%'lld"})"),
         {"grouping: b.port", "grouping: c.lines.one"}},
        // Two texts of the text fields' menu on one key; "&&" is a plain "&".
        {"menu texts share an access key", "de",
         table(R"(, "c.lines.one": "%lld", "qtText.undo": "&Rückgängig", "qtText.copy": "&Rüberholen", "qtText.cut": "R&&D", "qtText.paste": "B&&B")"),
         {"extra: qtText.copy", "extra: qtText.cut", "extra: qtText.paste", "extra: qtText.undo", "access key: qtText.copy"}},
        // "(s)" and its kin: a count's noun takes counted forms.
        {"alternatives in parentheses", "de",
         plain(R"j({"a.title": "Zorla Varuv", "b.port": "a(z) %1$lld Dienst(e) %2$@", "c.lines": "%lld", "c.lines.one": "%lld Zeile(n)"})j"),
         {"alternatives: b.port", "alternatives: c.lines.one"}},
        {"alternatives after a slash", "es",
         plain(R"j({"a.title": "Zorla Varuv", "b.port": "Puerto %1$lld, %2$@ vez/veces", "c.lines": "%lld servizio/i", "c.lines.one": "%lld regel/regler"})j"),
         {"alternatives: b.port", "alternatives: c.lines", "alternatives: c.lines.one"}},
        {"article and particles are no alternatives", "hu",
         table(R"j(, "c.lines.one": "a(z) %lld sor 이(가), 1/s, TCP/IP, start/stop")j"), {}},
        {"identifier shown", "de",
         table(R"j(, "c.lines.one": "%lld ruleSkipped, macOS, nGearrthaisce")j"), {"identifier: c.lines.one"}},
        {"Irish mutation is a word", "ga", table(R"j(, "c.lines.one": "%lld nGearrthaisce", "c.lines.two": "%lld", "c.lines.few": "%lld", "c.lines.many": "%lld")j"), {}},
        {"Dutch word of another table", "nl",
         plain(R"j({"a.title": "Zorla Varuv", "b.port": "Poort %1$lld van dienst %2$@", "c.lines": "%lld", "c.lines.one": "%lld ondersteuningsdienst"})j"),
         {"other word: b.port"}},
        {"Maltese in English capitals", "mt",
         plain(R"j({"a.title": "Zorla Varuv", "b.port": "DEFAULT %1$lld %2$@", "c.lines": "%lld default", "c.lines.one": "%lld", "c.lines.two": "%lld", "c.lines.few": "%lld", "c.lines.many": "%lld"})j"),
         {"other word: b.port"}},
        {"Russian one holds 21 too: the count stays", "ru",
         table(R"(, "c.lines.one": "строка", "c.lines.few": "%lld строки", "c.lines.many": "%lld строк")"),
         {"placeholders: c.lines.one"}},
        // A count is said in its form, not after a colon; one is no copy of many.
        {"count after a colon", "ru",
         table(R"(, "c.lines.one": "Строк: %lld", "c.lines.few": "%lld строки", "c.lines.many": "%lld строк")"),
         {"count after colon: c.lines.one"}},
        {"one form copies the other", "de", table(R"(, "c.lines.one": "%lld lines")"), {"same forms: c.lines.one"}},
        {"Hungarian keeps the singular after a number", "hu", table(R"(, "c.lines.one": "%lld lines")"), {}},
        {"one text for every count says them", "zh-Hans",
         plain(R"({"a.title": "Zorla Varuv", "b.port": "端口 %1$lld 被 %2$@ 使用", "c.lines": "%lld 行。要停止它们吗？"})"),
         {"plural word: c.lines"}},
        {"Spanish polite imperative", "es",
         plain(R"({"a.title": "Zorla Varuv", "b.port": "El puerto %1$lld lo usa %2$@: deténgalo", "c.lines": "%lld líneas", "c.lines.one": "%lld línea"})"),
         {"register: b.port"}},
        // Names set apart as each language quotes.
        {"name in the run of its sentence", "es",
         plain(R"({"a.title": "Zorla Varuv", "d.trigger": "El disparador %1$@ ignora líneas: Iniciar lo termina"})"),
         {"quotes: d.trigger"}, namesEnglish},
        {"name in another language's marks", "de",
         plain(R"({"a.title": "Zorla Varuv", "d.trigger": "Der Auslöser “%1$@” ignoriert Zeilen: “Starten” beendet ihn"})"),
         {"quotes: d.trigger"}, namesEnglish},
        {"button name in the run of its sentence", "ro",
         plain(R"({"a.title": "Zorla Varuv", "d.trigger": "Declanșatorul „%1$@” ignoră liniile: Pornește îl oprește"})"),
         {"quotes: d.trigger"}, namesEnglish},
        {"names set apart as French does", "fr",
         plain(R"({"a.title": "Zorla Varuv", "d.trigger": "Le déclencheur «\u00a0%1$@\u00a0» ignore les lignes\u00a0: «\u202fDémarrer\u202f» y met fin"})"),
         {}, namesEnglish},
        {"Korean particle alternatives", "ko",
         plain(R"({"a.title": "Zorla Varuv", "d.trigger": "“%1$@” 트리거은(는) 줄을 보지 않습니다. “시작”"})"),
         {"particle: d.trigger"}, namesEnglish},
        {"Greek pronoun of the process", "el",
         plain(R"({"a.title": "Zorla Varuv", "d.trigger": "Η συνθήκη «%1$@» αγνοεί γραμμές· η «Εκκίνηση» τον τερματίζει"})"),
         {"misread: d.trigger"}, namesEnglish},
    };
}

} // namespace

void TestTables::everyTableHoldsEveryEnglishText_data()
{
    // English is checked too, both for its keys and for the wording rules.
    QTest::addColumn<QString>("code");
    // English too: its own texts follow the wording rules.
    for (const QString &code : LocalizationTable::shippedCodes())
        QTest::newRow(qPrintable(code)) << code;
    // Every offered language has its table.
    for (const auto &language : LanguageManager::availableLanguages()) {
        // "system" stands for following the system language and has no table of its own.
        if (language.first != QStringLiteral("system"))
            QVERIFY2(LocalizationTable::shippedCodes().contains(language.first), qPrintable(language.first));
    }
}

void TestTables::everyTableHoldsEveryEnglishText()
{
    QFETCH(QString, code);
    const QJsonObject english = shippedEnglish();
    // Fewer than 500 keys would mean a missing or truncated English table, against which every
    // check would pass.
    QVERIFY(english.size() > 500);
    QFile file(LocalizationTable::resourcePath(code));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Reads the table's raw bytes, so the duplicate-key check sees keys a parser would merge.
    const QStringList problems = tableProblems(code, file.readAll(), english);
    // The first lines are enough to act on; the script lists them all.
    QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("%1 problem(s), run scripts/check-l10n.py %2:\n")
                                                .arg(problems.size())
                                                .arg(code) +
                                            problems.mid(0, 25).join(QLatin1Char('\n'))));
}

void TestTables::noTwoTablesAreTheSame()
{
    // Two tables alike are one language offered twice.
    QList<std::pair<QString, QJsonObject>> seen;
    // Each table is compared with all those before it. Parsed objects compare by content, so key
    // order and formatting make no difference.
    for (const QString &code : LocalizationTable::shippedCodes()) {
        QFile file(LocalizationTable::resourcePath(code));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject table = QJsonDocument::fromJson(file.readAll()).object();
        for (const auto &[other, otherTable] : seen)
            QVERIFY2(table != otherTable, qPrintable(code + QStringLiteral(" is the same as ") + other));
        seen.append({code, table});
    }
}

void TestTables::checkFindsEachFault_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QByteArray>("english");
    // The rows follow faultCases() in order, the same order the script test uses.
    for (const FaultCase &c : faultCases())
        QTest::newRow(c.name) << c.code << c.table << c.expected << c.english;
}

void TestTables::checkFindsEachFault()
{
    QFETCH(QString, code);
    QFETCH(QByteArray, table);
    QFETCH(QStringList, expected);
    QFETCH(QByteArray, english);
    // Each case brings its own English, and an English text that fails to parse fails the row.
    const QJsonObject englishTexts = QJsonDocument::fromJson(english).object();
    QVERIFY(!englishTexts.isEmpty());
    QStringList heads;
    // Only each problem's head is compared, so the wording after the key may change freely.
    for (const QString &problem : tableProblems(code, table, englishTexts))
        heads.append(headOf(problem));
    QCOMPARE(heads, expected);
}

void TestTables::pluralCategories_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QList<qint64>>("counts");
    QTest::addColumn<QStringList>("categories");

    // In English, -1 and 0 both take "other"; only 1 takes "one".
    QTest::newRow("en") << "en" << QList<qint64>{0, 1, 2, 21, -1} << QStringList{"other", "one", "other", "other", "other"};
    QTest::newRow("fr") << "fr" << QList<qint64>{0, 1, 2} << QStringList{"one", "one", "other"};
    QTest::newRow("ja") << "ja" << QList<qint64>{0, 1, 2} << QStringList{"other", "other", "other"};
    QTest::newRow("zh-Hans") << "zh-Hans" << QList<qint64>{1} << QStringList{"other"};
    // 21 and 22 take the forms of 1 and 2, while 11, 12 and 111 take "many", like 5 and 0.
    QTest::newRow("ru") << "ru" << QList<qint64>{1, 2, 5, 11, 12, 21, 22, 25, 111, 0}
                        << QStringList{"one", "few", "many", "many", "many", "one", "few", "many", "many", "many"};
    QTest::newRow("uk") << "uk" << QList<qint64>{31, 34, 35} << QStringList{"one", "few", "many"};
    QTest::newRow("pl") << "pl" << QList<qint64>{1, 2, 5, 21, 22, 12} << QStringList{"one", "few", "many", "many", "few", "many"};
    QTest::newRow("cs") << "cs" << QList<qint64>{1, 3, 5, 22} << QStringList{"one", "few", "other", "other"};
    QTest::newRow("hr") << "hr" << QList<qint64>{1, 21, 3, 13, 5} << QStringList{"one", "one", "few", "other", "other"};
    QTest::newRow("lt") << "lt" << QList<qint64>{1, 21, 2, 9, 10, 11, 19} << QStringList{"one", "one", "few", "few", "other", "other", "other"};
    // In Latvian, 0, 10 and 11 fall in "zero", and 21 in "one".
    QTest::newRow("lv") << "lv" << QList<qint64>{0, 10, 11, 1, 21, 2} << QStringList{"zero", "zero", "zero", "one", "one", "other"};
    QTest::newRow("sl") << "sl" << QList<qint64>{1, 101, 2, 3, 4, 5} << QStringList{"one", "one", "two", "few", "few", "other"};
    // In Romanian, 0, 19 and 101 take "few", while 20 takes "other".
    QTest::newRow("ro") << "ro" << QList<qint64>{1, 0, 19, 20, 101} << QStringList{"one", "few", "few", "other", "few"};
    // In Arabic, 103 takes "few" like 3, while 100 takes "other" and 11 to 99 take "many".
    QTest::newRow("ar") << "ar" << QList<qint64>{0, 1, 2, 3, 10, 11, 99, 100, 103} << QStringList{"zero", "one", "two", "few", "few", "many", "many", "other", "few"};
    QTest::newRow("he") << "he" << QList<qint64>{1, 2, 3, 20} << QStringList{"one", "two", "other", "other"};
    QTest::newRow("ga") << "ga" << QList<qint64>{1, 2, 3, 7, 11} << QStringList{"one", "two", "few", "many", "other"};
    QTest::newRow("mt") << "mt" << QList<qint64>{0, 1, 2, 3, 11, 20} << QStringList{"few", "one", "two", "few", "many", "other"};
    QTest::newRow("hi") << "hi" << QList<qint64>{0, 1, 2} << QStringList{"one", "one", "other"};
}

void TestTables::pluralCategories()
{
    QFETCH(QString, code);
    QFETCH(QList<qint64>, counts);
    QFETCH(QStringList, categories);
    QStringList found;
    for (qint64 n : counts)
        found.append(PluralRules::category(code, n));
    QCOMPARE(found, categories);
}

namespace {

// The script's output lines, from one run (starting Python is slow on a busy machine).
QStringList scriptLines(const QStringList &arguments, int *exitCode = nullptr)
{
    // Runs python3 on the script with the given arguments and waits up to 120000 ms. On timeout it
    // returns no lines and leaves *exitCode untouched. Only standard output is read, split into
    // its non-empty lines.
    QProcess script;
    script.start(QStringLiteral("python3"), QStringList{scriptPath()} + arguments);
    if (!script.waitForFinished(120000))
        return {};
    if (exitCode)
        *exitCode = script.exitCode();
    return QString::fromUtf8(script.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

void TestTables::scriptJudgesLikeTheTest()
{
    // Without python3 on the path the whole test is skipped, including the fault comparison.
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is not installed");
    // The script and the program pick the same form for every offered language.
    constexpr int last = 230;
    // Arguments: "--plurals", the highest count, then each offered language. The script must
    // print, in that language order and for each n from 0 to 230, a line "code n -> category"
    // exactly as built here.
    QStringList arguments{QStringLiteral("--plurals"), QString::number(last)};
    QStringList expected;
    for (const auto &language : LanguageManager::availableLanguages()) {
        if (language.first == QStringLiteral("system"))
            continue;
        arguments.append(language.first);
        for (int n = 0; n <= last; ++n)
            expected.append(QStringLiteral("%1 %2 -> %3").arg(language.first).arg(n).arg(PluralRules::category(language.first, n)));
    }
    QCOMPARE(scriptLines(arguments), expected);

    // And the same verdict on every fault of checkFindsEachFault, all in one run:
    // each table in a folder of its own, named by its language, after the
    // English it answers to whenever that changes.
    QTemporaryDir dir;
    // The folder and every file in it are removed when dir goes out of scope.
    QVERIFY(dir.isValid());
    const QList<FaultCase> cases = faultCases();
    QStringList tables;
    QByteArray englishGiven;
    for (qsizetype i = 0; i < cases.size(); ++i) {
        QVERIFY(QDir(dir.path()).mkpath(QString::number(i)));
        // "--english" is passed only when a case's English differs from the previous case's, with
        // the file placed in that case's folder. The script is meant to judge each following table
        // against the English last given. All faultEnglish cases share the first "--english"; the
        // first namesEnglish case adds a second.
        if (cases.at(i).english != englishGiven) {
            const QString english = dir.filePath(QStringLiteral("%1/en.json").arg(i));
            QFile englishFile(english);
            QVERIFY(englishFile.open(QIODevice::WriteOnly));
            englishFile.write(cases.at(i).english);
            tables << QStringLiteral("--english") << english;
            englishGiven = cases.at(i).english;
        }
        // A folder per index keeps two tables of the same language apart, and the file name gives
        // the script the language.
        const QString path = dir.filePath(QStringLiteral("%1/%2.json").arg(i).arg(cases.at(i).code));
        QFile table(path);
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write(cases.at(i).table);
        tables.append(path);
    }
    int exitCode = -1;
    const QStringList lines = scriptLines(tables, &exitCode);
    // Most cases have problems, so the run must end with status 1.
    QCOMPARE(exitCode, 1);
    QList<QStringList> verdicts;
    // An unindented line opens the next table's verdict, and a line indented by two spaces is one
    // of its problems, cut to its head. The size check needs one unindented line per table, even a
    // table with no problems.
    for (const QString &line : lines) {
        if (!line.startsWith(QStringLiteral("  ")))
            verdicts.append(QStringList());
        else if (!verdicts.isEmpty())
            verdicts.last().append(headOf(line.mid(2)));
    }
    QCOMPARE(verdicts.size(), cases.size());
    // Each verdict, in case order, must equal that case's expected heads; the message names the
    // case and what the script gave.
    for (qsizetype i = 0; i < cases.size(); ++i)
        QVERIFY2(verdicts.at(i) == cases.at(i).expected,
                 qPrintable(QString::fromLatin1(cases.at(i).name) + QStringLiteral(": ") + verdicts.at(i).join(QStringLiteral(", "))));
}

ZORLA_TEST(TestTables)
#include "tst_Tables.moc"
