/*
 * Holds one language's texts, loaded from a JSON resource under ":/l10n" and keyed by text key,
 * with a number locale derived from its code. Non-string JSON values are dropped. A value equal to
 * the missing marker reads as absent, so lookups fall through to the next table.
 */
#include "l10n/LocalizationTable.h"

#include "l10n/NumberTexts.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

const QString LocalizationTable::missingMarker = QStringLiteral("__MISSING__");

LocalizationTable::LocalizationTable(QString code, QHash<QString, QString> texts)
    : m_code(std::move(code))
    , m_texts(std::move(texts))
    , m_numbers(NumberTexts::localeOf(m_code))
{
}

std::shared_ptr<const LocalizationTable> LocalizationTable::fromJson(const QString &code, const QJsonObject &object)
{
    QHash<QString, QString> texts;
    texts.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString())
            texts.insert(it.key(), it.value().toString());
    }
    return std::make_shared<const LocalizationTable>(code, std::move(texts));
}

QString LocalizationTable::resourcePath(const QString &code)
{
    return QStringLiteral(":/l10n/") + code + QStringLiteral(".json");
}

std::shared_ptr<const LocalizationTable> LocalizationTable::load(const QString &code)
{
    // The code becomes part of a resource path: accept only language-tag characters.
    if (code.isEmpty() || code.size() > 16)
        return nullptr;
    // Only ASCII letters, digits and dashes pass: "zh-Hans" is accepted, while "../en" fails at
    // its first dot.
    for (QChar c : code) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-'))
            return nullptr;
    }
    QFile file(resourcePath(code));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // A parse error or a top-level array gives no table rather than a partial one.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return nullptr;
    return fromJson(code, document.object());
}

std::shared_ptr<const LocalizationTable> LocalizationTable::english()
{
    // Loaded once on first use and then shared; if that load fails, null stays cached for the life
    // of the program.
    static const std::shared_ptr<const LocalizationTable> table = load(QStringLiteral("en"));
    return table;
}

QStringList LocalizationTable::shippedCodes()
{
    QStringList codes;
    const QStringList files = QDir(QStringLiteral(":/l10n")).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &file : files)
        codes.append(file.chopped(5));
    return codes;
}

std::optional<QString> LocalizationTable::text(const QString &key) const
{
    const auto it = m_texts.constFind(key);
    if (it == m_texts.constEnd() || *it == missingMarker)
        return std::nullopt;
    return *it;
}
