#pragma once

#include "common/PrivateBus.h"

#include <QDir>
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

    // The private bus is the one DBUS_SESSION_BUS_ADDRESS of the test
    // process names (its configuration goes in `folder`). The daemon keeps
    // its files in a home of its own beside the test's, handed to it
    // explicitly, so a test's TestEnvironment leaves them alone; it is new
    // for each keyring and kept across stop() and start().
    explicit TestKeyring(const QString &folder)
        : m_bus(folder, "session", PrivateBus::socketNamedBy("DBUS_SESSION_BUS_ADDRESS")),
          m_home(TestMain::folder() + QStringLiteral("/keyring"))
    {
        if (m_bus.address().isEmpty()) {
            m_why = QStringLiteral("no private session bus");
            return;
        }
        QDir(m_home).removeRecursively();
        for (const char *name : {"data", "config", "run"})
            QDir().mkpath(m_home + QLatin1Char('/') + QLatin1String(name));
        QFile::setPermissions(m_home + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), m_home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/data"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home + QStringLiteral("/run"));
        m_daemon->setProcessEnvironment(environment);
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
    const QString m_home;
    std::unique_ptr<QProcess> m_daemon;
    QString m_why;
};
