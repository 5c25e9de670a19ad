#pragma once

#include <QFont>
#include <QObject>
#include <QStringList>

class LanguageManager;

// The application's font for the language the program shows. Left alone, a
// character the desktop's font lacks is drawn in a fallback picked for the
// desktop's locale, not for this program's language: Simplified Chinese in
// Japanese glyph forms, Arabic in a small, thin face. So the family that
// writes the chosen language as its readers expect goes before the desktop's
// font, where one is installed; set when made and on every language change,
// before the windows build their texts anew.
class LanguageFont : public QObject
{
    Q_OBJECT
public:
    explicit LanguageFont(LanguageManager &languages, QObject *parent = nullptr);
    ~LanguageFont() override;

    // The families asked for before the desktop's font for a table code, the
    // installed ones of those the language wants, best first; empty where
    // the desktop's font serves.
    static QStringList familiesFor(const QString &tableCode);
    // The installed fixed-width faces made for the language of a table code,
    // best first: what the program's fixed-width font lacks (Han, kana,
    // hangul) is drawn in these before the language's own faces. Empty for
    // languages without such a face. Cheap enough to ask for every font.
    static QStringList monoFamiliesFor(const QString &tableCode);

private:
    void apply();

    LanguageManager &m_languages;
    QFont m_desktopFont;
};
