#pragma once

#include "platform/IniText.h"
#include "platform/Preferences.h"

#include <QSet>
#include <QString>

#include <sys/types.h>

#include <functional>
#include <optional>
#include <type_traits>

// One settings file in the INI form of settings.ini, read and written by the
// keys of the preferences table. The file is parsed when it is first needed
// and kept; it is read again only when another writer has replaced or
// changed it (a look at its size, time and file number per read). Every
// change rewrites it at once, atomically and owner-only, changing only the
// lines of that key: lines it does not know stay as they were. A change that
// cannot be written is undone, so what is read is what the file holds. A
// file that is there but cannot be read is never written over; one larger
// than largestFile is set aside ("<name>.unreadable-<time>", logged with the
// reason) and the defaults are used.
class SettingsFile
{
public:
    enum class Change { none, written, failed };
    static constexpr qint64 largestFile = 1024 * 1024;

    // `beforeWrite` runs right before the file is written (to make its folder).
    explicit SettingsFile(QString path, std::function<void()> beforeWrite = {});

    const QString &path() const { return m_path; }

    bool contains(const PreferenceKey &preference) const;
    // The stored text as it is; none while the key is absent.
    std::optional<QString> text(const PreferenceKey &preference) const;

    // The stored value, or the table's default when none is stored or the
    // stored text says no value of the type; such a text is logged with its
    // key and the default, once for each text the file holds.
    template <typename T>
    T value(const Preference<T> &preference) const
    {
        const std::optional<QString> stored = text(preference);
        if (!stored)
            return preference.defaultValue();
        if (const std::optional<T> read = PreferenceText<T>::read(*stored))
            return *read;
        reportUnreadable(preference, *stored, QLatin1String(PreferenceText<T>::typeName),
                         PreferenceText<T>::write(preference.defaultValue()));
        return preference.defaultValue();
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
    // Which file was read: another one, or the same one changed, is read anew.
    struct Identity {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const Identity &) const = default;
    };

    Change change(const PreferenceKey &preference, const std::optional<QString> &text);
    void reportUnreadable(const PreferenceKey &preference, const QString &stored, const QString &type,
                          const QString &defaultText) const;
    // Brings the kept copy in line with the file.
    void refresh() const;
    Identity identityNow() const;

    QString m_path;
    std::function<void()> m_beforeWrite;
    mutable bool m_read = false;
    mutable Identity m_identity;
    mutable IniText::Document m_document;
    mutable QString m_readError; // empty while the file could be read
    // "key=text" of the unreadable values already logged: a value read on
    // every use is told once, until the file changes.
    mutable QSet<QString> m_reported;
};
