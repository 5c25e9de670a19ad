#include "widgets/LanguageFont.h"

#include "l10n/LanguageManager.h"
#include "l10n/LocalizationTable.h"
#include "l10n/TextLookup.h"

#include <QApplication>
#include <QFontDatabase>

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
    QStringList installed;
    for (const QString &family : wantedFamilies(tableCode)) {
        if (QFontDatabase::hasFamily(family))
            installed.append(family);
    }
    return installed;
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
