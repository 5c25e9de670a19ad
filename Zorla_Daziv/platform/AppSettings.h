#pragma once

#include "platform/Preferences.h"
#include "platform/SettingsFile.h"

#include <QObject>
#include <QString>

#include <type_traits>

// Announces changed preferences, so the parts that use one (API, appearance,
// rules, remote) follow it instead of every settings pane knowing them.
class AppSettingsNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // A key's stored value really changed (set, replaced or removed).
    void changed(const QString &key);
};

// The program's preferences in settings.ini, by the keys of the table in
// Preferences.h: a key that is not there does not build. The file is parsed
// once and kept (read again only when something else changed it); every
// change rewrites it at once through the atomic owner-only writer. Main
// thread only.
namespace AppSettings {

// The program's settings.ini.
SettingsFile &file();

bool contains(const PreferenceKey &preference);
// The stored text as it is, for readers that judge it themselves.
std::optional<QString> text(const PreferenceKey &preference);

// The stored value, or the table's default.
template <typename T>
T value(const Preference<T> &preference)
{
    return file().value(preference);
}

// A change that cannot be written is logged and undone; the file keeps what it had.
void setText(const PreferenceKey &preference, const QString &text);
template <typename T>
void setValue(const Preference<T> &preference, const std::type_identity_t<T> &value)
{
    setText(preference, PreferenceText<T>::write(value));
}
void remove(const PreferenceKey &preference);

// The one notifier of the program; made on first use.
AppSettingsNotifier *notifier();

} // namespace AppSettings
