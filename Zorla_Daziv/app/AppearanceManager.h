#pragma once

#include "app/AppearanceMode.h"

#include <QObject>

// Holds the stored appearance preference ("appearanceMode"). One shared
// instance for the program, on the main thread; tests make their own.
class AppearanceManager : public QObject
{
    Q_OBJECT
public:
    // Reads the stored mode; an absent or unknown text is system.
    explicit AppearanceManager(QObject *parent = nullptr);

    static AppearanceManager &shared();

    AppearanceMode mode() const { return m_mode; }
    // Stores the mode and announces a real change.
    void setMode(AppearanceMode mode);

    // Re-reads the stored mode; runs by itself when the setting changes.
    void reload();

Q_SIGNALS:
    void modeChanged(AppearanceMode mode);

private:
    AppearanceMode m_mode = AppearanceMode::system;
};
