#pragma once

#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QVariant>

class LocalizationTable;

// The engine's localised texts, looked up once per language: the engine
// writes several texts for every log line, and a fresh lookup each time
// would cost more than the matching. refresh() at the start of each event
// notices a change of language. Main thread only.
class EngineTexts
{
public:
    void refresh();
    // Changes whenever refresh() found another language: texts made from
    // earlier lookups are out of date then.
    quint64 generation() const { return m_generation; }
    // The direction of the language's sentences.
    Qt::LayoutDirection direction() const { return m_numbers.textDirection(); }
    // The same text as localized(key, args).
    QString text(const char *key, const QList<QVariant> &args = {});
    // The same text as localizedCount(key, count, moreArgs).
    QString counted(const char *key, qint64 count, const QList<QVariant> &moreArgs = {});

private:
    const LocalizationTable *m_table = nullptr;
    QLocale m_numbers{QLocale::English}; // the table's language: decimal sign, grouping, direction
    QHash<const char *, QString> m_templates;
    QHash<QString, QString> m_countedTemplates; // by "<key>.<plural category>"
    quint64 m_generation = 0;
    quint64 m_installs = 0; // Localization::tableInstalls() when last looked
};
