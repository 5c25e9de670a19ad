#pragma once

#include <QHash>
#include <QJsonObject>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One language's texts: a flat JSON object key → text, shipped as the
// resource ":/l10n/<code>.json". Immutable once made, so any thread may read it.
class LocalizationTable
{
public:
    // A text that is exactly this marker counts as missing.
    static const QString missingMarker;

    LocalizationTable(QString code, QHash<QString, QString> texts);

    // Non-string values are skipped.
    static std::shared_ptr<const LocalizationTable> fromJson(const QString &code, const QJsonObject &object);
    // The shipped table of a code, or null when there is none or it does not parse.
    static std::shared_ptr<const LocalizationTable> load(const QString &code);
    // The English table, read once and kept: it is the fallback of every miss.
    static std::shared_ptr<const LocalizationTable> english();
    // Codes of the shipped tables, sorted.
    static QStringList shippedCodes();
    static QString resourcePath(const QString &code);

    QString code() const { return m_code; }
    std::optional<QString> text(const QString &key) const;
    QStringList keys() const { return m_texts.keys(); }
    // The number conventions of this table's language (decimal sign, grouping).
    const QLocale &numberLocale() const { return m_numbers; }

private:
    QString m_code;
    QHash<QString, QString> m_texts;
    QLocale m_numbers;
};
