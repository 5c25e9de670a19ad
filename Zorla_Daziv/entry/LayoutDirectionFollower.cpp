/*
 * Sets the application-wide layout direction from the installed table's language code, and sets it
 * again each time the language manager reports a change.
 */
#include "entry/LayoutDirectionFollower.h"

#include "l10n/LanguageManager.h"
#include "l10n/LocalizationTable.h"
#include "l10n/TextLookup.h"

#include <QGuiApplication>
#include <QLocale>

LayoutDirectionFollower::LayoutDirectionFollower(LanguageManager &languages, QObject *parent)
    : QObject(parent)
    , m_languages(languages)
{
    // Applied once on construction, so the direction is correct before any language change is
    // signalled.
    apply();
    connect(&m_languages, &LanguageManager::languageDidChange, this, &LayoutDirectionFollower::apply);
}

void LayoutDirectionFollower::apply()
{
    // Qt sends every widget without a direction of its own a change event.
    QGuiApplication::setLayoutDirection(direction(Localization::currentTable()->code()));
}

Qt::LayoutDirection LayoutDirectionFollower::direction(const QString &tableCode)
{
    return QLocale(tableCode).textDirection();
}
