/*
 * Resolves the stored language choice to a shipped table and installs it for lookups. The
 * constructor maps the stored setting through offeredCode, falls back to the system code when the
 * result is empty, and installs that table. setSelectedLanguage later stores, installs and
 * signals. bundle turns a code into a table: the system code goes through the desktop's preferred
 * languages, and any failure ends with English or, without it, an empty English table.
 */
#include "l10n/LanguageManager.h"

#include "l10n/LocalizationTable.h"
#include "l10n/TextLookup.h"
#include "platform/AppSettings.h"

#include <QLocale>

namespace {

// The default of the appLanguage preference is the code that stands for following the desktop's
// languages.
const QString systemCode = Preferences::appLanguage.defaultValue();

// The script a table code names ("zh-Hans"), AnyScript when it names none.
QLocale::Script writtenScript(const QString &code)
{
    // Only subtags after the first are scanned, and the first four-letter one is taken:
    // "zh-Hans-CN" gives Hans, "zh-CN" gives AnyScript.
    const QStringList subtags = code.split(QLatin1Char('-'));
    for (qsizetype i = 1; i < subtags.size(); ++i) {
        if (subtags.at(i).size() == 4)
            return QLocale::codeToScript(subtags.at(i));
    }
    return QLocale::AnyScript;
}

} // namespace

LanguageManager::LanguageManager(QObject *parent)
    : QObject(parent)
    , m_selectedLanguage(offeredCode(AppSettings::value(Preferences::appLanguage)))
{
    // An empty stored value is treated as the system choice.
    if (m_selectedLanguage.isEmpty())
        m_selectedLanguage = systemCode;
    Localization::installTable(bundle(m_selectedLanguage));
}

LanguageManager &LanguageManager::shared()
{
    // Allocated once and never deleted, so it is not destroyed during static teardown.
    static LanguageManager *instance = new LanguageManager;
    return *instance;
}

QList<QPair<QString, QString>> LanguageManager::availableLanguages()
{
    // Each language by the name its speakers write; only "System Default" is
    // in the language shown now.
    static const QList<QPair<QString, QString>> languages = {
        {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("es"), QStringLiteral("Español")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},
        {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("it"), QStringLiteral("Italiano")},
        {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},
        {QStringLiteral("ko"), QStringLiteral("한국어")},
        {QStringLiteral("ar"), QStringLiteral("العربية")},
        {QStringLiteral("ru"), QStringLiteral("Русский")},
        {QStringLiteral("tr"), QStringLiteral("Türkçe")},
        {QStringLiteral("nl"), QStringLiteral("Nederlands")},
        {QStringLiteral("pl"), QStringLiteral("Polski")},
        {QStringLiteral("sv"), QStringLiteral("Svenska")},
        {QStringLiteral("da"), QStringLiteral("Dansk")},
        {QStringLiteral("fi"), QStringLiteral("Suomi")},
        {QStringLiteral("nb"), QStringLiteral("Norsk bokmål")},
        {QStringLiteral("cs"), QStringLiteral("Čeština")},
        {QStringLiteral("hu"), QStringLiteral("Magyar")},
        {QStringLiteral("ro"), QStringLiteral("Română")},
        {QStringLiteral("uk"), QStringLiteral("Українська")},
        {QStringLiteral("vi"), QStringLiteral("Tiếng Việt")},
        {QStringLiteral("th"), QStringLiteral("ไทย")},
        {QStringLiteral("id"), QStringLiteral("Indonesia")},
        {QStringLiteral("ms"), QStringLiteral("Melayu")},
        {QStringLiteral("hi"), QStringLiteral("हिन्दी")},
        {QStringLiteral("he"), QStringLiteral("עברית")},
        {QStringLiteral("el"), QStringLiteral("Ελληνικά")},
        {QStringLiteral("bg"), QStringLiteral("Български")},
        {QStringLiteral("hr"), QStringLiteral("Hrvatski")},
        {QStringLiteral("sk"), QStringLiteral("Slovenčina")},
        {QStringLiteral("sl"), QStringLiteral("Slovenščina")},
        {QStringLiteral("et"), QStringLiteral("Eesti")},
        {QStringLiteral("lt"), QStringLiteral("Lietuvių")},
        {QStringLiteral("lv"), QStringLiteral("Latviešu")},
        {QStringLiteral("mt"), QStringLiteral("Malti")},
        {QStringLiteral("ga"), QStringLiteral("Gaeilge")},
        {QStringLiteral("ca"), QStringLiteral("Català")},
        {QStringLiteral("zh-Hans"), QStringLiteral("简体中文")},
    };
    // The system entry is built on each call so its name follows the current language; the native
    // names are built only once.
    QList<QPair<QString, QString>> offered{{systemCode, localized(QStringLiteral("settings.language.systemDefault"))}};
    offered.append(languages);
    return offered;
}

QString LanguageManager::offeredCode(const QString &code)
{
    // Earlier versions offered Norwegian Bokmål twice, as "nb" and "no"; a
    // stored "no" goes on reading the one table left.
    if (code.compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("nb");
    return code;
}

QString LanguageManager::tableCodeForPreferredLanguages(const QStringList &preferred, const QStringList &shipped)
{
    // tag is a copy, so rewriting it leaves the caller's list untouched.
    for (QString tag : preferred) {
        tag.replace(QLatin1Char('_'), QLatin1Char('-'));
        // "no" is the macrolanguage; its written standard here is Bokmål.
        if (tag.section(QLatin1Char('-'), 0, 0).compare(QLatin1String("no"), Qt::CaseInsensitive) == 0)
            tag = QStringLiteral("nb") + tag.mid(2);
        // A table written in another script is no match: "zh-TW" and "zh-Hant"
        // must not get "zh-Hans". QLocale fills in the script a region implies.
        const QLocale::Script script = QLocale(tag).script();
        // A shipped code without a script subtag fits any script, and one with a script fits only
        // that script: "zh-Hans" fits "zh-CN" but not "zh-TW".
        const auto fits = [script](const QString &code) {
            const QLocale::Script own = writtenScript(code);
            return own == QLocale::AnyScript || own == script;
        };
        const auto find = [&shipped, &fits](const QString &candidate) -> QString {
            for (const QString &code : shipped) {
                if (code.compare(candidate, Qt::CaseInsensitive) == 0 && fits(code))
                    return code;
            }
            return {};
        };
        // "zh-Hans-CN" → "zh-Hans" → "zh": the most specific shipped table wins.
        while (!tag.isEmpty()) {
            const QString code = find(tag);
            if (!code.isEmpty())
                return code;
            // Drops the last subtag and retries. When only the bare language is left, shipped
            // codes that extend it are tried before this preference is given up.
            const qsizetype dash = tag.lastIndexOf(QLatin1Char('-'));
            if (dash <= 0) {
                // A bare language also takes a script variant: "zh" → "zh-Hans".
                for (const QString &candidate : shipped) {
                    if (candidate.startsWith(tag + QLatin1Char('-'), Qt::CaseInsensitive) && fits(candidate))
                        return candidate;
                }
            }
            // A dash at 0 or none empties the tag, which ends the loop and moves on to the next
            // preferred language.
            tag = dash > 0 ? tag.left(dash) : QString();
        }
    }
    // English is the answer when no preferred language finds a table, including for an empty list.
    return QStringLiteral("en");
}

std::shared_ptr<const LocalizationTable> LanguageManager::bundle(const QString &code)
{
    QString chosen = offeredCode(code);
    // Only the exact system code is resolved through the desktop; any other code has already had
    // "no" turned into "nb".
    if (code == systemCode)
        chosen = tableCodeForPreferredLanguages(QLocale::system().uiLanguages(), LocalizationTable::shippedCodes());
    // A code that fails to load, through bad characters, no file or bad JSON, falls back to
    // English.
    if (std::shared_ptr<const LocalizationTable> table = LocalizationTable::load(chosen))
        return table;
    if (std::shared_ptr<const LocalizationTable> english = LocalizationTable::english())
        return english;
    // Without any table every lookup shows its key.
    return std::make_shared<const LocalizationTable>(QStringLiteral("en"), QHash<QString, QString>{});
}

void LanguageManager::setSelectedLanguage(const QString &requested)
{
    const QString language = offeredCode(requested);
    const QString previous = m_selectedLanguage;
    m_selectedLanguage = language;
    // Emitted even when nothing changes, so a listener learns the code actually kept, such as "nb"
    // after a request for "no".
    Q_EMIT selectedLanguageChanged(language);
    // A repeated selection, including "no" while "nb" is selected, stops here: nothing is stored
    // or reloaded.
    if (language == previous)
        return;
    // Stored before the table is swapped; languageDidChange comes last, so listeners read the new
    // table.
    AppSettings::setValue(Preferences::appLanguage, language);
    Localization::installTable(bundle(language));
    Q_EMIT languageDidChange();
}
