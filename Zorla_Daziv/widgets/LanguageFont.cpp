#include "widgets/LanguageFont.h"

#include "l10n/LanguageManager.h"
#include "l10n/LocalizationTable.h"
#include "l10n/TextLookup.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>

namespace {

// The faces each language is best read in, best first. Han characters are
// shared by Chinese, Japanese and Korean but drawn differently in each, so
// each of those names its own face; the others name a face made for screens.
QStringList wantedFamilies(const QString &tableCode)
{
    if (tableCode == QLatin1String("zh-Hans"))
        return {QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Source Han Sans SC"), QStringLiteral("Source Han Sans CN"),
                QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("WenQuanYi Zen Hei")};
    if (tableCode == QLatin1String("ja"))
        return {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("Source Han Sans JP"), QStringLiteral("IPAexGothic"),
                QStringLiteral("IPAGothic"), QStringLiteral("TakaoPGothic")};
    if (tableCode == QLatin1String("ko"))
        return {QStringLiteral("Noto Sans CJK KR"), QStringLiteral("Source Han Sans KR"), QStringLiteral("NanumGothic")};
    if (tableCode == QLatin1String("ar"))
        return {QStringLiteral("Noto Sans Arabic UI"), QStringLiteral("Noto Sans Arabic"), QStringLiteral("Noto Naskh Arabic UI")};
    if (tableCode == QLatin1String("he"))
        return {QStringLiteral("Noto Sans Hebrew")};
    if (tableCode == QLatin1String("hi"))
        return {QStringLiteral("Noto Sans Devanagari UI"), QStringLiteral("Noto Sans Devanagari")};
    if (tableCode == QLatin1String("th"))
        return {QStringLiteral("Noto Sans Thai UI"), QStringLiteral("Noto Sans Thai")};
    return {};
}

// Fixed-width faces that draw Han characters in each language's forms, every
// character half an em wide or a whole one.
QStringList wantedMonoFamilies(const QString &tableCode)
{
    if (tableCode == QLatin1String("zh-Hans"))
        return {QStringLiteral("Noto Sans Mono CJK SC")};
    if (tableCode == QLatin1String("zh-Hant"))
        return {QStringLiteral("Noto Sans Mono CJK TC")};
    if (tableCode == QLatin1String("ja"))
        return {QStringLiteral("Noto Sans Mono CJK JP")};
    if (tableCode == QLatin1String("ko"))
        return {QStringLiteral("Noto Sans Mono CJK KR")};
    return {};
}

QStringList installed(const QStringList &families)
{
    QStringList found;
    for (const QString &family : families) {
        if (QFontDatabase::hasFamily(family))
            found.append(family);
    }
    return found;
}

// The families of which a font asking for them gets a face of that very
// family. Qt answers from its cache of matched fonts in about a
// microsecond, where hasFamily walks the font database (a tenth of a
// millisecond): fixed-width fonts are made while rows are painted.
QStringList matched(const QStringList &families)
{
    QStringList found;
    for (const QString &family : families) {
        if (QFontInfo(QFont(family)).family().compare(family, Qt::CaseInsensitive) == 0)
            found.append(family);
    }
    return found;
}

} // namespace

LanguageFont::LanguageFont(LanguageManager &languages, QObject *parent)
    : QObject(parent)
    , m_languages(languages)
    , m_desktopFont(QApplication::font())
{
    apply();
    connect(&m_languages, &LanguageManager::languageDidChange, this, &LanguageFont::apply);
}

LanguageFont::~LanguageFont()
{
    QApplication::setFont(m_desktopFont);
}

QStringList LanguageFont::familiesFor(const QString &tableCode)
{
    return installed(wantedFamilies(tableCode));
}

QStringList LanguageFont::monoFamiliesFor(const QString &tableCode)
{
    return matched(wantedMonoFamilies(tableCode));
}

void LanguageFont::apply()
{
    const QStringList families = familiesFor(Localization::currentTable()->code());
    QFont font = m_desktopFont;
    if (!families.isEmpty()) {
        // The desktop's own family stays behind them, for what they lack.
        QStringList all = families;
        for (const QString &family : m_desktopFont.families()) {
            if (!all.contains(family))
                all.append(family);
        }
        if (!all.contains(m_desktopFont.family()))
            all.append(m_desktopFont.family());
        font.setFamilies(all);
    }
    QApplication::setFont(font);
}
