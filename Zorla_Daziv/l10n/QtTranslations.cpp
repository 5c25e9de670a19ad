#include "l10n/QtTranslations.h"

#include "l10n/LanguageManager.h"
#include "l10n/LocalizationTable.h"
#include "l10n/QtTextsFromTables.h"
#include "l10n/TextLookup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

QtTranslations::QtTranslations(LanguageManager &languages, const QString &folder, QObject *parent)
    : QObject(parent)
    , m_languages(languages)
    , m_folder(folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder)
{
    apply();
    connect(&m_languages, &LanguageManager::languageDidChange, this, &QtTranslations::apply);
}

QtTranslations::~QtTranslations()
{
    if (m_ownTexts)
        QCoreApplication::removeTranslator(m_ownTexts.get());
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
}

void QtTranslations::apply()
{
    if (m_ownTexts)
        QCoreApplication::removeTranslator(m_ownTexts.get());
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
    }
    // The table's code read as a locale finds Qt's name for the catalogue:
    // "zh-Hans" is qt_zh_CN, "pt" (Brazilian) qt_pt_BR. "qt_" holds Qt's
    // base texts and those of its other modules.
    const QString code = Localization::currentTable()->code();
    if (code != QLatin1String("en")) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(QLocale(code), QStringLiteral("qt"), QStringLiteral("_"), m_folder)) {
            QCoreApplication::installTranslator(translator.get());
            m_translator = std::move(translator);
        }
    }
    // Installed last, so asked first: the standard buttons and the context
    // menus in the table's words, in every language, catalogue or not.
    if (!m_ownTexts)
        m_ownTexts = std::make_unique<QtTextsFromTables>();
    QCoreApplication::installTranslator(m_ownTexts.get());
}
