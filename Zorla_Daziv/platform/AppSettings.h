#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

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

// Typed access to the preferences in settings.ini. Keys keep the names the
// rest of the program uses ("zorlaAPI.port", "appLanguage", …); every read
// gives its default at the call site. Every read looks at the file, every
// change rewrites it at once through the atomic owner-only writer, so there
// is no cache to go stale. Main thread only.
namespace AppSettings {

bool contains(const QString &key);
QVariant value(const QString &key, const QVariant &defaultValue = {});

bool boolValue(const QString &key, bool defaultValue);
qint64 intValue(const QString &key, qint64 defaultValue);
double doubleValue(const QString &key, double defaultValue);
QString stringValue(const QString &key, const QString &defaultValue = {});

// A change that cannot be written is logged and lost; the file keeps what it had.
void setValue(const QString &key, const QVariant &value);
void remove(const QString &key);

// Changes are on disk when setValue() returns; kept for callers that want
// to say so.
void sync();

// The one notifier of the program; made on first use.
AppSettingsNotifier *notifier();

} // namespace AppSettings
