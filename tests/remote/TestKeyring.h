#pragma once

#include "common/PrivateBus.h"

#include <QFile>
#include <QProcess>
#include <QString>

#include <memory>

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
