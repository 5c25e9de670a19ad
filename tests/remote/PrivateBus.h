#pragma once

#include "common/DbusDaemon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTest>

#include <memory>

// A private D-Bus daemon for one test (session or system type) with no
// service activation, so only the services a test starts itself answer.
class PrivateBus
{
public:
    // `folder` holds the config and the socket; the daemon ends with this object.
    PrivateBus(const QString &folder, const char *type)
    {
        const QString config = folder + QStringLiteral("/bus-%1.conf").arg(QLatin1String(type));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                                  "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig><type>%1</type><listen>unix:path=%2/bus-%1</listen>"
                                  "<auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                  "<allow eavesdrop=\"true\"/><allow own=\"*\"/><allow user=\"*\"/></policy></busconfig>\n")
                       .arg(QLatin1String(type), folder)
                       .toUtf8());
        file.close();
        m_daemon.setStandardErrorFile(QProcess::nullDevice());
        m_address = DbusDaemon::start(m_daemon, {QStringLiteral("--config-file=") + config});
    }
    ~PrivateBus() { DbusDaemon::stop(m_daemon); }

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

// gnome-keyring-daemon's Secret Service on a private session bus, with its
// login keyring made and unlocked for the test.
class TestKeyring
{
public:
    static constexpr const char *unlockPassword = "zorla-test-unlock";

    // Points DBUS_SESSION_BUS_ADDRESS at the private bus; the caller's HOME
    // and XDG folders (a TestEnvironment) hold the keyring files.
    explicit TestKeyring(const QString &folder) : m_bus(folder, "session")
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
        QFile::setPermissions(qEnvironmentVariable("XDG_RUNTIME_DIR"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        start();
    }
    ~TestKeyring() { stop(); }

    QString why() const { return m_why; }

    // Starts the daemon and unlocks the login keyring (made on first start).
    void start()
    {
        m_daemon = std::make_unique<QProcess>();
        m_daemon->setProgram(QStringLiteral("gnome-keyring-daemon"));
        m_daemon->setArguments({QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
        m_daemon->setStandardOutputFile(QProcess::nullDevice());
        m_daemon->setStandardErrorFile(QProcess::nullDevice());
        m_daemon->start();
        if (!m_daemon->waitForStarted(5000)) {
            m_why = QStringLiteral("gnome-keyring-daemon cannot start");
            return;
        }
        m_daemon->write(unlockPassword);
        m_daemon->closeWriteChannel();
        if (!m_bus.waitForName(QStringLiteral("org.freedesktop.secrets")))
            m_why = QStringLiteral("the keyring daemon did not come up on the private bus");
    }
    void stop()
    {
        if (!m_daemon)
            return;
        m_daemon->terminate();
        m_daemon->waitForFinished(5000);
        m_daemon.reset();
    }

private:
    PrivateBus m_bus;
    std::unique_ptr<QProcess> m_daemon;
    QString m_why;
};
