#pragma once

#include "platform/Preferences.h"

#include <QString>

#include <functional>
#include <optional>
#include <type_traits>

// One settings file in the INI form of settings.ini, read and written by the
// keys of the preferences table. Every read looks at the file; every change
// rewrites it at once, atomically and owner-only, keeping the keys it does
// not know. A file that is there but cannot be read is never written over.
class SettingsFile
{
public:
    enum class Change { none, written, failed };

    // `beforeWrite` runs right before the file is written (to make its folder).
    explicit SettingsFile(QString path, std::function<void()> beforeWrite = {});

    bool contains(const PreferenceKey &preference) const;
    // The stored text as it is; none while the key is absent.
    std::optional<QString> text(const PreferenceKey &preference) const;

    // The stored value, or the table's default when none is stored or the
    // stored text says no value of the type.
    template <typename T>
    T value(const Preference<T> &preference) const
    {
        const std::optional<QString> stored = text(preference);
        const std::optional<T> read = stored ? PreferenceText<T>::read(*stored) : std::nullopt;
        return read ? *read : preference.defaultValue();
    }

    template <typename T>
    Change setValue(const Preference<T> &preference, const std::type_identity_t<T> &value)
    {
        return setText(preference, PreferenceText<T>::write(value));
    }

    // Any text, whatever the type reads; a failure is logged.
    Change setText(const PreferenceKey &preference, const QString &text);
    Change remove(const PreferenceKey &preference);

private:
    Change change(const PreferenceKey &preference, const std::optional<QString> &text);

    QString m_path;
    std::function<void()> m_beforeWrite;
};
