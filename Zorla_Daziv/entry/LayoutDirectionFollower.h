#pragma once

#include <QObject>

class LanguageManager;

// Lays the whole program out in the direction the chosen language is written:
// right to left for Arabic and Hebrew. Sets it at once when made and again on
// every language change, so every open window turns together; widgets that
// chose their own direction (log text, commands) keep it.
class LayoutDirectionFollower : public QObject
{
    Q_OBJECT
public:
    explicit LayoutDirectionFollower(LanguageManager &languages, QObject *parent = nullptr);

    // The direction a table's language is written in ("ar", "he": right to left).
    static Qt::LayoutDirection direction(const QString &tableCode);

private:
    void apply();

    LanguageManager &m_languages;
};
