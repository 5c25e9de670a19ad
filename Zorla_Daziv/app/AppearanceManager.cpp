#include "app/AppearanceManager.h"

#include "platform/AppSettings.h"

namespace {

AppearanceMode storedMode()
{
    return AppearanceModes::fromRawValue(AppSettings::value(Preferences::appearanceMode));
}

} // namespace

AppearanceManager::AppearanceManager(QObject *parent)
    : QObject(parent)
    , m_mode(storedMode())
{
    // The settings pane may store the mode without going through us.
    connect(AppSettings::notifier(), &AppSettingsNotifier::changed, this, [this](const QString &key) {
        if (key == Preferences::appearanceMode.key())
            reload();
    });
}

AppearanceManager &AppearanceManager::shared()
{
    static AppearanceManager *instance = new AppearanceManager; // lives to the end of the process
    return *instance;
}

void AppearanceManager::setMode(AppearanceMode mode)
{
    const bool changed = mode != m_mode;
    m_mode = mode; // first, so the settings' own change signal finds it current
    AppSettings::setValue(Preferences::appearanceMode, AppearanceModes::rawValue(mode));
    if (changed)
        Q_EMIT modeChanged(mode);
}

void AppearanceManager::reload()
{
    const AppearanceMode mode = storedMode();
    if (mode == m_mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged(mode);
}
