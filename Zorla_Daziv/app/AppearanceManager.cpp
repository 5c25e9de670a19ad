#include "app/AppearanceManager.h"

#include "platform/AppSettings.h"

namespace {

const QString modeKey = QStringLiteral("appearanceMode");

AppearanceMode storedMode()
{
    return AppearanceModes::fromRawValue(AppSettings::stringValue(modeKey));
}

} // namespace

AppearanceManager::AppearanceManager(QObject *parent)
    : QObject(parent)
    , m_mode(storedMode())
{
}

AppearanceManager &AppearanceManager::shared()
{
    static AppearanceManager *instance = new AppearanceManager; // lives to the end of the process
    return *instance;
}

void AppearanceManager::setMode(AppearanceMode mode)
{
    AppSettings::setValue(modeKey, AppearanceModes::rawValue(mode));
    if (mode == m_mode)
        return;
    m_mode = mode;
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
