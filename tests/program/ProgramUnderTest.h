#pragma once

#include "common/HttpClient.h"
#include "common/LeftServices.h"
#include "platform/SettingsFile.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QVariant>

#include <signal.h>

namespace ApiTest {

// The built program, started with a temporary HOME and XDG folders and a
// prepared settings.ini, in this process's network namespace.
class ProgramUnderTest
{
public:
    ProgramUnderTest()
    {
        for (const char *name : {"config", "data", "run"})
            QDir(m_home.path()).mkpath(QLatin1String(name));
        QFile::setPermissions(m_home.path() + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(configDirectory());
    }
    ~ProgramUnderTest()
    {
        stop();
        LeftServices::endLeftServices(m_home.path() + QStringLiteral("/state/ZorlaDaziv/services"));
    }

    QString configDirectory() const { return m_home.path() + QStringLiteral("/config/ZorlaDaziv"); }

    template <typename T>
    void setSetting(const Preference<T> &preference, const std::type_identity_t<T> &value)
    {
        SettingsFile(configDirectory() + QStringLiteral("/settings.ini")).setValue(preference, value);
    }

    // The API's port and its three route switches.
    void configureApi(int port, bool manage, bool logs, bool remote)
    {
        setSetting(Preferences::apiPort, port);
        setSetting(Preferences::apiManageEnabled, manage);
        setSetting(Preferences::apiLogsEnabled, logs);
        setSetting(Preferences::apiRemoteEnabled, remote);
    }

    // Before start(): a variable of the program's environment, over the
    // test's own (DBUS_SESSION_BUS_ADDRESS, say).
    void setEnvironment(const QString &name, const QString &value) { m_environment.insert(name, value); }

    // Starts the program; true once it wrote `readyLine` to standard error.
    bool start(const QString &readyLine = QStringLiteral("✅ listening"))
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path() + QStringLiteral("/run"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), m_home.path() + QStringLiteral("/state"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        for (auto it = m_environment.cbegin(); it != m_environment.cend(); ++it)
            env.insert(it.key(), it.value());
        m_process.setProcessEnvironment(env);
        m_process.setProgram(qEnvironmentVariable("ZORLA_BINARY"));
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        return waitForLine(readyLine);
    }

    bool waitForLine(const QString &text, int ms = 10000)
    {
        return Client::waitUntil([&] {
            m_stderr += m_process.readAllStandardError();
            return QString::fromUtf8(m_stderr).contains(text) || m_process.state() == QProcess::NotRunning;
        }, ms) && QString::fromUtf8(m_stderr).contains(text);
    }

    QString standardError()
    {
        m_stderr += m_process.readAllStandardError();
        return QString::fromUtf8(m_stderr);
    }

    QString standardOutput()
    {
        m_stdout += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_stdout);
    }

    bool waitForOutput(const QString &text, int ms = 10000)
    {
        return Client::waitUntil([&] {
            return standardOutput().contains(text) || m_process.state() == QProcess::NotRunning;
        }, ms) && standardOutput().contains(text);
    }

    // Before start(): standard output goes nowhere, as a desktop session
    // may send it (a test that makes much of it need not drain it).
    void discardStandardOutput() { m_process.setStandardOutputFile(QProcess::nullDevice()); }

    // The temporary home, for files the test's services use.
    QString homePath() const { return m_home.path(); }

    // The running program's process id; 0 when it does not run.
    qint64 processId() const { return m_process.processId(); }

    // Asks the program to quit as the desktop would; its exit code, or -1.
    int stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
            return -1;
        }
        m_stderr += m_process.readAllStandardError();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    // Ends the program at once, as a crash or an out-of-memory kill would.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(10000);
        m_stderr += m_process.readAllStandardError();
    }

private:
    QTemporaryDir m_home;
    QMap<QString, QString> m_environment;
    QProcess m_process;
    QByteArray m_stderr;
    QByteArray m_stdout;
};

} // namespace ApiTest
