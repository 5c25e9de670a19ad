#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QHash>
#include <QObject>

// A stand-in for the desktop's settings portal on a private bus: answers
// Read() for the values it was given (wrapped twice, as real portals do)
// and announces changes with SettingChanged.
class FakeSettingsPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Registers the portal's name and object on the bus at `address`.
    explicit FakeSettingsPortal(const QString &address, QObject *parent = nullptr);
    ~FakeSettingsPortal() override;

    bool isRegistered() const { return m_registered; }

    // Stores a value; announces it when `announce` is set.
    void set(const QString &nameSpace, const QString &key, const QVariant &value, bool announce = true);

public Q_SLOTS:
    QDBusVariant Read(const QString &nameSpace, const QString &key);

Q_SIGNALS:
    void SettingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    QString m_connectionName;
    QHash<QString, QVariant> m_values;
    bool m_registered = false;
};
