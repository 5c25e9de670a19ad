#include "platform/AppSettings.h"

#include "platform/ConfigPaths.h"

namespace AppSettings {

namespace {

void announce(const PreferenceKey &preference, SettingsFile::Change change)
{
    if (change == SettingsFile::Change::written)
        Q_EMIT notifier()->changed(preference.key());
}

} // namespace

SettingsFile file()
{
    return SettingsFile(ConfigPaths::settingsFilePath(), [] { ConfigPaths::ensureConfigDirectory(); });
}

bool contains(const PreferenceKey &preference)
{
    return file().contains(preference);
}

std::optional<QString> text(const PreferenceKey &preference)
{
    return file().text(preference);
}

void setText(const PreferenceKey &preference, const QString &text)
{
    announce(preference, file().setText(preference, text));
}

void remove(const PreferenceKey &preference)
{
    announce(preference, file().remove(preference));
}

void sync()
{
}

AppSettingsNotifier *notifier()
{
    static AppSettingsNotifier *instance = new AppSettingsNotifier;
    return instance;
}

} // namespace AppSettings
