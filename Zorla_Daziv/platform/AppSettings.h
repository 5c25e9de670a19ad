#pragma once

#include <QString>
#include <QVariant>

// Typed access to the preferences in settings.ini. Keys keep the names the
// rest of the program uses ("zorlaAPI.port", "appLanguage", …); every read
// gives its default at the call site. Each call opens the file through
// QSettings, which caches and syncs it, so no instance is kept here.
namespace AppSettings {

bool contains(const QString &key);
QVariant value(const QString &key, const QVariant &defaultValue = {});

bool boolValue(const QString &key, bool defaultValue);
qint64 intValue(const QString &key, qint64 defaultValue);
double doubleValue(const QString &key, double defaultValue);
QString stringValue(const QString &key, const QString &defaultValue = {});

void setValue(const QString &key, const QVariant &value);
void remove(const QString &key);

// Writes pending changes to disk now (QSettings otherwise does it lazily).
void sync();

} // namespace AppSettings
