/*
 * Builds a disposable ssh server for one test: the constructor makes keys, the recording script,
 * the sshd config and the wrapper scripts in one temporary folder, then starts sshd. Each step
 * stops at its first failure and leaves the reason in `m_why`, so an empty `why()` means every
 * step got through. Tests run the wrappers named by `program()`, then read back through
 * `commands()` and `input()` the files the recording script leaves in that same folder. `clear()`
 * empties those records between cases, and `setSwiftReply()` sets what the next Swift run will
 * print.
 */
#pragma once

#include "common/ProgramUnderTest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// A real sshd on 127.0.0.1 in the test's private network namespace whose
// ForceCommand records each command line (and, for the Swift interpreter,
// its input) and then runs it with bash as a login shell would. ssh is
// reached through wrapper scripts that bring the port, a key and a
// known-hosts file of the test's own; the user's own ssh files are never
// read or written.
class SshRecorder
{
public:
    SshRecorder()
    {
        m_why = ApiTest::enterPrivateNetwork();
        if (!m_why.isEmpty())
            return;
        hideShellStartupFile();
        if (!QFile::exists(QStringLiteral("/usr/sbin/sshd")) || !QFile::exists(QStringLiteral("/usr/bin/ssh"))) {
            m_why = QStringLiteral("openssh-server and openssh-client are needed; skipped");
            return;
        }
        QDir().mkpath(QStringLiteral("/run/sshd"));
        const QString d = m_dir.path();
        // Only `user_key.pub` becomes an authorized key below, so `other_key` is a second key that
        // sshd refuses. `-N` with an empty string gives keys without a passphrase.
        for (const char *key : {"host_key", "user_key", "other_key"}) {
            if (QProcess::execute(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                                 QStringLiteral("-N"), QString(), QStringLiteral("-f"),
                                                                 d + QLatin1Char('/') + QLatin1String(key)})
                != 0) {
                m_why = QStringLiteral("ssh-keygen failed");
                return;
            }
        }
        QFile::copy(d + QStringLiteral("/user_key.pub"), d + QStringLiteral("/authorized_keys"));
        m_port = freePort();
        // The script numbers each command by counting the `cmd-` files already there: the first
        // writes `cmd-0`, the next `cmd-1`. A Swift command is not run; its input is saved under
        // the same number and the stored reply is printed.
        write(QStringLiteral("recorder"),
              QStringLiteral("#!/bin/sh\nn=$(ls '%1' | grep -c '^cmd-')\n"
                             "printf '%s' \"$SSH_ORIGINAL_COMMAND\" > '%1/cmd-'$n\n"
                             "if [ \"$SSH_ORIGINAL_COMMAND\" = '/usr/bin/swift -' ]; then\n"
                             "  cat > '%1/stdin-'$n\n  cat '%1/swift-reply' 2>/dev/null\n  exit 0\nfi\n"
                             "exec /bin/bash -c \"$SSH_ORIGINAL_COMMAND\"\n").arg(d),
              true);
        // `ForceCommand` sends every session through the recording script, whatever command the
        // client asked for.
        write(QStringLiteral("sshd_config"),
              QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2/host_key\nAuthorizedKeysFile %2/authorized_keys\n"
                             "PidFile %2/sshd.pid\nUsePAM no\nStrictModes no\nPermitRootLogin yes\n"
                             "PasswordAuthentication no\nKbdInteractiveAuthentication no\nForceCommand %2/recorder\n"
                             "MaxStartups 50\nLogLevel ERROR\n").arg(m_port).arg(d));
        makeWrapper(QStringLiteral("ssh"), m_port, QStringLiteral("user_key"));
        makeWrapper(QStringLiteral("ssh-other-key"), m_port, QStringLiteral("other_key"));
        // The closed-port wrapper gets a second port that was free a moment ago and that nothing
        // is made to listen on.
        makeWrapper(QStringLiteral("ssh-closed-port"), freePort(), QStringLiteral("user_key"));
        // This wrapper never connects; it only leaves the `never-ran` marker when something runs
        // it.
        write(QStringLiteral("ssh-never"), QStringLiteral("#!/bin/sh\ntouch '%1/never-ran'\n").arg(d), true);
        m_sshd.setProgram(QStringLiteral("/usr/sbin/sshd"));
        m_sshd.setArguments({QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), d + QStringLiteral("/sshd_config")});
        // With `-e`, sshd logs to stderr, and this channel mode passes that output through to the
        // test's own stderr.
        m_sshd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_sshd.start();
        if (!m_sshd.waitForStarted(5000) || !waitForPort())
            m_why = QStringLiteral("sshd did not start");
    }
    ~SshRecorder()
    {
        // The destructor body runs before the members are destroyed, so sshd is stopped before
        // `m_dir` removes the folder it uses.
        m_sshd.terminate();
        m_sshd.waitForFinished(5000);
    }

    QString why() const { return m_why; }
    QString program(const char *name) const { return m_dir.path() + QLatin1Char('/') + QLatin1String(name); }
    QString user() const
    {
        const passwd *pw = ::getpwuid(::geteuid());
        return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
    }
    // The commands recorded so far, in order, and the input of one of them.
    QStringList commands() const
    {
        QStringList list;
        // Reads from index 0 and stops at the first missing number. That matches the script's
        // counting as long as files are only removed all together by `clear()`.
        for (int i = 0; QFile::exists(program("cmd-") + QString::number(i)); ++i)
            list.append(QString::fromUtf8(read(QStringLiteral("cmd-%1").arg(i))));
        return list;
    }
    QByteArray input(int index) const { return read(QStringLiteral("stdin-%1").arg(index)); }
    // True when the marker file is absent, that is, when the `ssh-never` wrapper was not run.
    bool neverRan() const { return !QFile::exists(program("never-ran")); }
    void setSwiftReply(const QByteArray &reply) { write(QStringLiteral("swift-reply"), QString::fromUtf8(reply)); }
    void clear()
    {
        QDir dir(m_dir.path());
        for (const QString &name : dir.entryList({QStringLiteral("cmd-*"), QStringLiteral("stdin-*"), QStringLiteral("swift-reply")}))
            dir.remove(name);
    }

private:
    // sshd runs every command through the account's shell, which reads its
    // ~/.bashrc; whatever that does (slow tool set-ups waiting on a lock)
    // would time the tests. In a mount namespace of this test only, the
    // file reads as empty; nothing on disk changes.
    static void hideShellStartupFile()
    {
        const passwd *pw = ::getpwuid(::geteuid());
        if (!pw)
            return;
        const QByteArray rc = QByteArray(pw->pw_dir) + "/.bashrc";
        // Without the right to make a mount namespace, `unshare` fails and the file is left
        // visible.
        if (!QFile::exists(QString::fromLocal8Bit(rc)) || ::unshare(CLONE_NEWNS) != 0)
            return;
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        ::mount("/dev/null", rc.constData(), nullptr, MS_BIND, nullptr);
    }
    // Port 0 lets the system choose the port, which is free again as soon as `server` is
    // destroyed. If `listen` fails, the result is 0.
    static quint16 freePort()
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        return server.serverPort();
    }
    QByteArray read(const QString &name) const
    {
        QFile file(m_dir.path() + QLatin1Char('/') + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void write(const QString &name, const QString &text, bool executable = false) const
    {
        QFile file(m_dir.path() + QLatin1Char('/') + name);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text.toUtf8());
        file.close();
        if (executable)
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void makeWrapper(const QString &name, quint16 port, const QString &key) const
    {
        write(name, QStringLiteral("#!/bin/sh\nexec /usr/bin/ssh -F /dev/null -p %1 -i '%2/%3' -o IdentitiesOnly=yes "
                                   "-o UserKnownHostsFile='%2/known_hosts' \"$@\"\n").arg(port).arg(m_dir.path(), key),
              true);
    }
    bool waitForPort() const
    {
        // Each attempt waits up to 200 ms to connect, and attempts repeat for up to 10 s in all.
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
