#pragma once

#include "api/ZorlaAPIServer.h"
#include "app/AppDelegate.h"
#include "runtime/DazivNotificationService.h"
#include "app/AppearanceManager.h"
#include "app/LoginItemManager.h"
#include "common/TestEnvironment.h"
#include "l10n/LanguageManager.h"
#include "platform/AutostartEntry.h"
#include "settings/SettingsContext.h"
#include "settings/SettingsWindow.h"

#include <QTest>

// The parts the settings window works with, real ones: the shell's store
// and configuration files, its HTTP API, the language, appearance and
// launch-at-login managers, all in a temporary home.
class SettingsFixture
{
public:
    SettingsFixture()
        : loginItem(AutostartEntry(AutostartEntry::defaultFilePath(), QStringLiteral("/usr/bin/zorla-varuv")))
    {
    }
    ~SettingsFixture()
    {
        if (SettingsWindow *window = SettingsWindow::current())
            window->close();
        // The closed window goes with the next turn; so do retired panes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delegate.apiServer()->stop();
    }

    SettingsContext context()
    {
        SettingsContext c;
        c.state = delegate.dazivState();
        c.languages = &languages;
        c.appearance = &appearance;
        c.loginItem = &loginItem;
        c.remote = delegate.remoteSessionManager();
        c.saveAll = [this] {
            ++saves;
            return delegate.saveAllConfig();
        };
        c.applyApiSettings = [this] { delegate.apiServer()->applySettings(); };
        c.reduceMotion = [this] { return reduceMotion; };
        return c;
    }

    QString configFile(const char *name) const { return env.configDirectory() + QLatin1Char('/') + QLatin1String(name); }

    TestEnvironment env; // first: everything below reads its folders
    DazivNotificationService notifications;
    AppDelegate delegate{notifications};
    LanguageManager languages;
    AppearanceManager appearance;
    LoginItemManager loginItem;
    bool reduceMotion = false;
    int saves = 0;
};
