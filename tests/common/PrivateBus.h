#pragma once

#include "common/DbusDaemon.h"
#include "common/TestMain.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>

// A private D-Bus daemon for one test, ended when this object goes.
// address() is empty when the daemon could not start.
class PrivateBus
{
public:
    // A session bus with the machine's usual session configuration.
    PrivateBus() : m_address(DbusDaemon::start(m_daemon, {QStringLiteral("--session")})) {}

    // A bus of `type` ("session" or "system") with no service activation, so
    // only the services a test starts itself answer. `folder` holds its
    // configuration and, unless `socket` names another, its socket.
    PrivateBus(const QString &folder, const char *type, QString socket = {})
    {
        if (socket.isEmpty())
            socket = folder + QStringLiteral("/bus-%1").arg(QLatin1String(type));
        const QString config = folder + QStringLiteral("/bus-%1.conf").arg(QLatin1String(type));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>%1</type><listen>unix:path=%2</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n")
                       .arg(QLatin1String(type), socket)
                       .toUtf8());
        file.close();
        m_daemon.setStandardErrorFile(QProcess::nullDevice());
        m_address = DbusDaemon::start(m_daemon, {QStringLiteral("--config-file=") + config});
    }

    ~PrivateBus() { DbusDaemon::stop(m_daemon); }

    // The socket of the bus the test process's `variable` names, for a bus
    // the process's environment points at from its start; empty unless it
    // lies in the process's own folder, so no bus of the machine is touched.
    static QString socketNamedBy(const char *variable)
    {
        const QString address = qEnvironmentVariable(variable);
        const QString prefix = QStringLiteral("unix:path=") + TestMain::folder() + QLatin1Char('/');
        return address.startsWith(prefix) && !address.contains(QLatin1Char(',')) ? address.mid(10) : QString();
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    QString address() const { return m_address; }

    // Waits until `name` has an owner on this bus.
    bool waitForName(const QString &name, int ms = 10000) const
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("zorla-test-watch"));
        const bool seen = QTest::qWaitFor([&] { return bus.interface() && bus.interface()->isServiceRegistered(name).value(); }, ms);
        QDBusConnection::disconnectFromBus(QStringLiteral("zorla-test-watch"));
        return seen;
    }

private:
    QProcess m_daemon;
    QString m_address;
};
