#pragma once

#include <QObject>
#include <QString>

#include <memory>

class LanguageManager;
class QTranslator;

// Qt's own texts — the folder dialog, a text field's context menu — in the
// language the program shows: installs Qt's catalogue for the table in use,
// and the new one on every language change. A language Qt has no catalogue
// for keeps Qt's English.
class QtTranslations : public QObject
{
    Q_OBJECT
public:
    // `folder`: where Qt's catalogues lie (qt_<locale>.qm); empty for the
    // folder of the Qt the program runs with.
    explicit QtTranslations(LanguageManager &languages, const QString &folder = {}, QObject *parent = nullptr);
    ~QtTranslations() override;

    // The catalogue in force, empty when Qt's English is.
    QString catalogue() const;

private:
    void apply();

    LanguageManager &m_languages;
    QString m_folder;
    std::unique_ptr<QTranslator> m_translator;
};
