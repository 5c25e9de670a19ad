#include "platform/AppSettings.h"

#include "platform/ConfigPaths.h"
#include "platform/Diagnostics.h"

#include <QFile>
#include <QSettings>

namespace AppSettings {

namespace {

QSettings open()
{
    return QSettings(ConfigPaths::settingsFilePath(), QSettings::IniFormat);
}

// A change that did not reach the disk is lost at the next launch: say so.
// The file is the owner's alone, like every file of the folder; later saves
// keep the mode, as QSettings replaces the file atomically.
void syncAndReport(QSettings &settings)
{
    settings.sync();
    if (settings.status() == QSettings::AccessError) {
        Diagnostics::line(QStringLiteral("[App] ❌ Failed to save settings file=settings.ini error=cannot write"));
        return;
    }
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                      | QFile::WriteOther | QFile::ExeOther;
    QFile file(settings.fileName());
    if (file.exists() && (file.permissions() & others))
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

bool contains(const QString &key)
{
    return open().contains(key);
}

QVariant value(const QString &key, const QVariant &defaultValue)
{
    return open().value(key, defaultValue);
}

bool boolValue(const QString &key, bool defaultValue)
{
    const QVariant v = value(key);
    if (!v.isValid())
        return defaultValue;
    // INI files hold text; accept the usual spellings of a switch.
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0") || text == QLatin1String("no"))
        return false;
    return defaultValue;
}

qint64 intValue(const QString &key, qint64 defaultValue)
{
    bool ok = false;
    const qint64 result = value(key).toString().trimmed().toLongLong(&ok);
    return ok ? result : defaultValue;
}

double doubleValue(const QString &key, double defaultValue)
{
    bool ok = false;
    const double result = value(key).toString().trimmed().toDouble(&ok);
    return ok ? result : defaultValue;
}

QString stringValue(const QString &key, const QString &defaultValue)
{
    const QVariant v = value(key);
    return v.isValid() ? v.toString() : defaultValue;
}

void setValue(const QString &key, const QVariant &value)
{
    ConfigPaths::ensureConfigDirectory();
    QSettings settings = open();
    settings.setValue(key, value);
    syncAndReport(settings);
}

void remove(const QString &key)
{
    QSettings settings = open();
    settings.remove(key);
    syncAndReport(settings);
}

void sync()
{
    open().sync();
}

} // namespace AppSettings
