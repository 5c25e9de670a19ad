#pragma once

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class LocalizationTable;

// Holds the user's choice of language ("system" or a code), keeps it in the
// "appLanguage" setting and switches the table that localized() reads.
// One shared instance for the program; changed on the main thread.
class LanguageManager : public QObject
{
    Q_OBJECT
public:
    // Reads "appLanguage" (absent means "system") and installs its table;
    // emits nothing. The program uses shared(); tests may make their own.
    explicit LanguageManager(QObject *parent = nullptr);

    static LanguageManager &shared();

    // The codes and names the language picker offers, in display order:
    // "system" first, named in the current language, then each language by
    // its own name.
    static QList<QPair<QString, QString>> availableLanguages();

    // The offered code a stored or requested code stands for: "no" (offered
    // by earlier versions beside "nb") is "nb"; any other code is itself.
    static QString offeredCode(const QString &code);

    // The table to read texts from for a code: for "system" the first shipped
    // table matching the desktop's preferred languages; for a code its own
    // table, else English; never null.
    static std::shared_ptr<const LocalizationTable> bundle(const QString &code);

    // The shipped table code that best matches a list of preferred languages
    // (as QLocale::uiLanguages() gives them), "en" when none does.
    static QString tableCodeForPreferredLanguages(const QStringList &preferred, const QStringList &shipped);

    QString selectedLanguage() const { return m_selectedLanguage; }
    // Every write is announced by selectedLanguageChanged; a real change is
    // stored, installed and announced by languageDidChange.
    void setSelectedLanguage(const QString &language);

Q_SIGNALS:
    void selectedLanguageChanged(const QString &language);
    void languageDidChange();

private:
    QString m_selectedLanguage;
};
