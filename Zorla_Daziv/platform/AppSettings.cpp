#include "platform/AppSettings.h"

#include "platform/ConfigPaths.h"

#include <memory>

namespace AppSettings {

namespace {

void announce(const PreferenceKey &preference, SettingsFile::Change change)
{
    if (change == SettingsFile::Change::written)
        Q_EMIT notifier()->changed(preference.key());
}

} // namespace

SettingsFile &file()
{
    // Kept for the program's run: reads find the parsed file. A test that
    // points the configuration elsewhere gets the file there.
    static std::unique_ptr<SettingsFile> kept;
    const QString path = ConfigPaths::settingsFilePath();
    if (!kept || kept->path() != path)
        kept = std::make_unique<SettingsFile>(path, [] { ConfigPaths::ensureConfigDirectory(); });
    return *kept;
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

AppSettingsNotifier *notifier()
{
    static AppSettingsNotifier *instance = new AppSettingsNotifier;
    return instance;
}

} // namespace AppSettings
