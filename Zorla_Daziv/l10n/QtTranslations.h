#pragma once

#include <QObject>
#include <QString>

#include <memory>

class LanguageManager;
class QTranslator;
class QtTextsFromTables;

// Qt's own texts — the folder dialog, a text field's context menu — in the
// language the program shows: installs Qt's catalogue for the table in use,
// and the new one on every language change, and above it the texts the
// program's tables carry for Qt (QtTextsFromTables: the standard buttons and
// context menus, in every language). What neither holds stays Qt's English.
class QtTranslations : public QObject
{
    Q_OBJECT
public:
    // `folder`: where Qt's catalogues lie (qt_<locale>.qm); empty for the
    // folder of the Qt the program runs with.
    explicit QtTranslations(LanguageManager &languages, const QString &folder = {}, QObject *parent = nullptr);
    ~QtTranslations() override;

private:
    void apply();

    LanguageManager &m_languages;
    QString m_folder;
    std::unique_ptr<QTranslator> m_translator;
    std::unique_ptr<QtTextsFromTables> m_ownTexts;
};
