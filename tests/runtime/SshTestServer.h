#pragma once

#include "common/ProgramUnderTest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// A real sshd on 127.0.0.1 inside the test's private network namespace, with
// a host key and a user key made for the test. ssh reaches it through a
// wrapper script that brings the test's port, known-hosts file and control
// sockets; the real user's ~/.ssh is never read or written.
class SshTestServer
{
public:
    SshTestServer()
    {
        m_why = ApiTest::enterPrivateNetwork();
        if (!m_why.isEmpty())
            return;
        if (!QFile::exists(QStringLiteral("/usr/sbin/sshd")) || !QFile::exists(QStringLiteral("/usr/bin/ssh"))) {
            m_why = QStringLiteral("openssh-server and openssh-client are needed; skipped");
            return;
        }
        QDir().mkpath(QStringLiteral("/run/sshd")); // sshd's privilege-separation folder
        const QString d = m_dir.path();
        if (!keygen(d + QStringLiteral("/host_key")) || !keygen(d + QStringLiteral("/user_key"))) {
            m_why = QStringLiteral("ssh-keygen failed");
            return;
        }
        QFile::copy(d + QStringLiteral("/user_key.pub"), d + QStringLiteral("/authorized_keys"));
        m_port = freePort();
        write(d + QStringLiteral("/sshd_config"),
              QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2/host_key\nAuthorizedKeysFile %2/authorized_keys\n"
                             "PidFile %2/sshd.pid\nUsePAM no\nStrictModes no\nPermitRootLogin yes\n"
                             "PasswordAuthentication no\nKbdInteractiveAuthentication no\nMaxSessions 50\n"
                             "MaxStartups 50\nLogLevel ERROR\nSetEnv HOME=%2/home\n")
                  .arg(m_port)
                  .arg(d));
        // Sessions get a home of their own (sshd's SetEnv comes after HOME),
        // so the shells the remote commands start read no start-up file of
        // the account that runs the tests: a slow or locking one there would
        // stall every test.
        QDir().mkpath(d + QStringLiteral("/home"));
        write(d + QStringLiteral("/ssh"),
              QStringLiteral("#!/bin/sh\nexec /usr/bin/ssh -F /dev/null -p %1 -o UserKnownHostsFile=%2/known_hosts "
                             "-o ControlPath=%2/cm-%C \"$@\"\n")
                  .arg(m_port)
                  .arg(d));
        QFile::setPermissions(d + QStringLiteral("/ssh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_sshd.setProgram(QStringLiteral("/usr/sbin/sshd"));
        m_sshd.setArguments({QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), d + QStringLiteral("/sshd_config")});
        m_sshd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sshd.start();
        if (!m_sshd.waitForStarted(5000) || !waitForPort()) {
            m_why = QStringLiteral("sshd did not start");
        }
    }

    ~SshTestServer()
    {
        if (m_sshd.state() != QProcess::NotRunning) {
            m_sshd.terminate();
            m_sshd.waitForFinished(5000);
        }
        // A sharing master the tests left behind is asked to exit.
        if (!m_why.isEmpty())
            return;
        QProcess exit;
        exit.start(sshProgram(), {QStringLiteral("-O"), QStringLiteral("exit"), QStringLiteral("127.0.0.1")});
        exit.waitForFinished(5000);
    }

    // Empty when the server runs, else why the test is skipped.
    QString why() const { return m_why; }
    QString sshProgram() const { return m_dir.path() + QStringLiteral("/ssh"); }
    QString keyPath() const { return m_dir.path() + QStringLiteral("/user_key"); }
    QString folder() const { return m_dir.path(); }
    quint16 port() const { return m_port; }

    static quint16 freePort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }

private:
    static bool keygen(const QString &path)
    {
        return QProcess::execute(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                                QStringLiteral("-N"), QString(), QStringLiteral("-f"), path})
            == 0;
    }
    static void write(const QString &path, const QString &text)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text.toUtf8());
    }
    bool waitForPort() const
    {
        return QTest::qWaitFor([this] {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            return socket.waitForConnected(200);
        }, 10000);
    }

    QTemporaryDir m_dir;
    QProcess m_sshd;
    quint16 m_port = 0;
    QString m_why;
};
