#pragma once

#include <QString>
#include <QStringList>
#include <QTest>

// Lists of names in a shipped right-to-left language and a CJK one: the
// rows name the language ("code") and what joins the last two names there
// ("separator").
namespace ListedNames {

inline void addLanguages()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("separator");
    QTest::newRow("ar") << "ar" << QStringLiteral(" \u0648");
    QTest::newRow("zh-Hans") << "zh-Hans" << QStringLiteral("\u3001");
}

// Whether `text` lists each of `names` whole, joined as the language joins
// a list (with `separator`, never ", ").
inline bool listed(const QString &text, const QString &separator, const QStringList &names)
{
    if (!text.contains(separator) || text.contains(QLatin1String(", ")))
        return false;
    for (const QString &name : names) {
        if (!text.contains(name))
            return false;
    }
    return true;
}

} // namespace ListedNames
