#pragma once

#include "common/FreePort.h"
#include "common/HttpClient.h"
#include "common/LeftProcesses.h"
#include "common/RealRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

// A real sshd on 127.0.0.1 inside the test's private network namespace, with
// a host key and user keys made for the test. ssh reaches it through wrapper
// scripts in folder() that bring the test's port, known-hosts file and
// sharing sockets; the real user's ~/.ssh is never written and its agent never
// asked. Sessions get a home of their own, so no start-up file of the account
// that runs the tests (a slow or locking tool set-up) can stall them.
//
// The wrappers, by program(name):
//   ssh             this server; the key is the caller's to give
//   ssh-user-key    this server with the authorised key
//   ssh-other-key   this server with a key it does not know
//   ssh-closed-port a port nothing listens on
//   ssh-never       connects nowhere; neverRan() tells whether it was run
//
// With Commands::record, every command line (and the input of the remote
// "/usr/bin/swift -") is kept for commands() and input(), and the command then
// runs with bash as a login shell would. Each clear() starts a recording of
// its own, named by the wrappers: a session of an earlier test that a busy
// machine starts late still records into the earlier one. setAnswer() makes
// the recorded host answer every command with a script of the test's (a
// hostile host: an endless answer, or none).
//
// ZORLA_REQUIRE_SSHD(server) starts each test that uses one: it skips where
// this machine cannot run sshd and fails where the server did not start.
class SshTestServer
{
public:
    enum class Commands { run, record };

    explicit SshTestServer(Commands commands = Commands::run)
    {
        // sshd's privilege separation needs the machine's root: in a user
        // namespace its folder is another user's.
        if (!TestPrivileges::isRealRoot()) {
            m_skip = QStringLiteral("a real sshd needs root; skipped");
            return;
        }
        m_skip = ApiTest::enterPrivateNetwork();
        if (!m_skip.isEmpty())
            return;
        if (!QFile::exists(QStringLiteral("/usr/sbin/sshd")) || !QFile::exists(QStringLiteral("/usr/bin/ssh"))) {
            m_skip = QStringLiteral("openssh-server and openssh-client are needed; skipped");
            return;
        }
        m_failure = start(commands);
    }

    // The server goes with every connection and session it ran. sshd
    // leaves a session's command running when its connection ends, and a
    // hostile host's "exec sleep 600" would outlive the test by minutes.
    ~SshTestServer()
    {
        closeSharingMasters();
        if (m_sshd.state() != QProcess::NotRunning) {
            m_sshd.terminate();
            m_sshd.waitForFinished(30000);
        }
        endSessions();
    }

    // Why this machine cannot run the server at all (the test then skips).
    QString skipReason() const { return m_skip; }
    // Why the server did not start although it could (the test then fails).
    QString failure() const { return m_failure; }

    QString folder() const { return m_dir.path(); }
    quint16 port() const { return m_port; }
    QString program(const char *name) const { return path(QLatin1String(name)); }
    QString sshProgram() const { return program("ssh"); }
    QString keyPath() const { return program("user_key"); }
    QString user() const
    {
        const passwd *pw = ::getpwuid(::geteuid());
        return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
    }

    // The commands recorded so far, in order, and the input of one of them.
    QStringList commands() const
    {
        QStringList list;
        for (int i = 0; QFile::exists(path(recorded(QStringLiteral("cmd-%1").arg(i)))); ++i)
            list.append(QString::fromUtf8(read(recorded(QStringLiteral("cmd-%1").arg(i)))));
        return list;
    }
    QByteArray input(int index) const { return read(recorded(QStringLiteral("stdin-%1").arg(index))); }
    bool neverRan() const { return !QFile::exists(program("never-ran")); }
    void setSwiftReply(const QByteArray &reply) { write(recorded(QStringLiteral("swift-reply")), QString::fromUtf8(reply)); }
    // What the remote "uname -s" answers from now on; empty: this machine's own answer.
    void setSystemName(const QByteArray &name)
    {
        if (name.isEmpty())
            QFile::remove(path(QStringLiteral("system-name")));
        else
            write(QStringLiteral("system-name"), QString::fromUtf8(name + '\n'));
    }
    // The shell script that answers every command from now on, in place of
    // the command; empty: the commands run again.
    void setAnswer(const QByteArray &script)
    {
        if (script.isEmpty())
            QFile::remove(path(QStringLiteral("answer")));
        else
            write(QStringLiteral("answer"), QString::fromUtf8(script + '\n'));
    }
    void clear()
    {
        QFile::remove(program("never-ran"));
        if (m_recording < 0)
            return;
        ++m_recording;
        QDir().mkpath(recordingFolder());
        writeWrappers();
    }

    static quint16 freePort() { return TestPorts::freePort(); }

private:
    QString start(Commands commands)
    {
        QDir().mkpath(QStringLiteral("/run/sshd")); // sshd's privilege-separation folder
        for (const char *key : {"host_key", "user_key", "other_key"}) {
            if (QProcess::execute(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                                                 QStringLiteral("-N"), QString(), QStringLiteral("-f"), program(key)})
                != 0)
                return QStringLiteral("ssh-keygen failed");
        }
        QFile::copy(program("user_key.pub"), program("authorized_keys"));
        QDir().mkpath(program("home"));
        const QString d = m_dir.path();
        QString config = QStringLiteral(
            "ListenAddress 127.0.0.1\nHostKey %1/host_key\nAuthorizedKeysFile %1/authorized_keys\n"
            "PidFile %1/sshd.pid\nUsePAM no\nStrictModes no\nPermitRootLogin yes\n"
            "PasswordAuthentication no\nKbdInteractiveAuthentication no\nLogLevel ERROR\n"
            // sshd's SetEnv comes after the HOME it sets itself. The mark
            // finds the sessions' processes when the server goes.
            "SetEnv HOME=%1/home ZORLA_TEST_SSHD=%1\n"
            // Room for every connection and shared session the tests open at
            // once, however slowly a busy machine lets them log in.
            "MaxStartups 200\nMaxSessions 200\nLoginGraceTime 0\n").arg(d);
        if (commands == Commands::record) {
            // The recording folder comes with each session from the wrapper.
            write(QStringLiteral("recorder"),
                  QStringLiteral("#!/bin/sh\nd=\"${ZORLA_RECORD_TO:?}\"\nn=$(ls \"$d\" | grep -c '^cmd-')\n"
                                 "printf '%s' \"$SSH_ORIGINAL_COMMAND\" > \"$d/cmd-$n\"\n"
                                 "[ -f \"$d/../answer\" ] && exec /bin/sh \"$d/../answer\"\n"
                                 "if [ \"$SSH_ORIGINAL_COMMAND\" = '/usr/bin/swift -' ]; then\n"
                                 "  cat > \"$d/stdin-$n\"\n  cat \"$d/swift-reply\" 2>/dev/null\n  exit 0\nfi\n"
                                 "if [ \"$SSH_ORIGINAL_COMMAND\" = \"bash -c 'uname -s'\" ] && [ -f \"$d/../system-name\" ]; then\n"
                                 "  exec cat \"$d/../system-name\"\nfi\n"
                                 "exec /bin/bash -c \"$SSH_ORIGINAL_COMMAND\"\n"),
                  true);
            config += QStringLiteral("ForceCommand %1/recorder\nAcceptEnv ZORLA_RECORD_TO\n").arg(d);
            m_recording = 0;
            QDir().mkpath(recordingFolder());
        }
        // The port is taken between our look and sshd's bind only by chance;
        // then another one is tried.
        for (int attempt = 0; attempt < 5; ++attempt) {
            m_port = freePort();
            write(QStringLiteral("sshd_config"), QStringLiteral("Port %1\n").arg(m_port) + config);
            if (startSshd())
                break;
            m_port = 0;
        }
        if (m_port == 0)
            return QStringLiteral("sshd did not start");
        m_closedPort = freePort();
        writeWrappers();
        write(QStringLiteral("ssh-never"), QStringLiteral("#!/bin/sh\ntouch '%1/never-ran'\n").arg(d), true);
        return {};
    }

    void writeWrappers() const
    {
        makeWrapper(QStringLiteral("ssh"), m_port, {});
        makeWrapper(QStringLiteral("ssh-user-key"), m_port, QStringLiteral("user_key"));
        makeWrapper(QStringLiteral("ssh-other-key"), m_port, QStringLiteral("other_key"));
        makeWrapper(QStringLiteral("ssh-closed-port"), m_closedPort, QStringLiteral("user_key"));
    }

    // The current recording's folder, and a file in it by its name in folder().
    QString recordingFolder() const { return path(QStringLiteral("record-%1").arg(m_recording)); }
    QString recorded(const QString &name) const { return QStringLiteral("record-%1/").arg(m_recording) + name; }

    // sshd writes its pid file once its socket listens; it ends at once when
    // the port is taken.
    bool startSshd()
    {
        QFile::remove(program("sshd.pid"));
        m_sshd.setProgram(QStringLiteral("/usr/sbin/sshd"));
        m_sshd.setArguments({QStringLiteral("-D"), QStringLiteral("-e"), QStringLiteral("-f"), program("sshd_config")});
        m_sshd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Its connections' processes inherit the mark; the sessions get it
        // from SetEnv.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZORLA_TEST_SSHD"), m_dir.path());
        m_sshd.setProcessEnvironment(environment);
        m_sshd.start();
        if (!m_sshd.waitForStarted(30000))
            return false;
        const bool listening = QTest::qWaitFor([this] {
            return m_sshd.state() == QProcess::NotRunning || QFileInfo(program("sshd.pid")).size() > 0;
        }, 30000);
        if (listening && m_sshd.state() == QProcess::Running)
            return true;
        m_sshd.kill();
        m_sshd.waitForFinished(30000);
        return false;
    }

    void makeWrapper(const QString &name, quint16 port, const QString &key) const
    {
        QString extra = key.isEmpty() ? QString() : QStringLiteral("-i '%1/%2' -o IdentitiesOnly=yes ").arg(m_dir.path(), key);
        if (m_recording >= 0)
            extra += QStringLiteral("-o 'SetEnv=ZORLA_RECORD_TO=%1' ").arg(recordingFolder());
        // The options come first, so they win over the same ones from the
        // caller. A busy machine may take longer than the program's own
        // connect limit to start a login on the server.
        write(name,
              QStringLiteral("#!/bin/sh\nexec /usr/bin/ssh -F /dev/null -p %1 %3-o IdentityAgent=none "
                             "-o UserKnownHostsFile='%2/known_hosts' -o ControlPath='%2/cm-%C' -o ConnectTimeout=120 \"$@\"\n")
                  .arg(port)
                  .arg(m_dir.path(), extra),
              true);
    }

    // Every process of the server's that is left: its connections, and
    // the sessions' commands, which outlive them. A connection that was
    // forking as the first were killed is caught by the next look.
    void endSessions() const
    {
        const QByteArray mark = "ZORLA_TEST_SSHD=" + QFile::encodeName(m_dir.path());
        for (int look = 0; look < 5; ++look) {
            const QList<qint32> left = LeftProcesses::withEnvironment(mark);
            if (left.isEmpty())
                return;
            LeftProcesses::kill(left);
        }
    }

    // Sharing masters the tests left behind are asked to exit.
    void closeSharingMasters()
    {
        if (m_port == 0)
            return;
        for (const QString &name : QDir(m_dir.path()).entryList({QStringLiteral("cm-*")}, QDir::System | QDir::Files)) {
            QProcess exit;
            exit.start(QStringLiteral("/usr/bin/ssh"), {QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-S"),
                                                        path(name), QStringLiteral("-O"), QStringLiteral("exit"), QStringLiteral("x")});
            exit.waitForFinished(30000);
        }
    }

    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    QByteArray read(const QString &name) const
    {
        QFile file(path(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void write(const QString &name, const QString &text, bool executable = false) const
    {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text.toUtf8());
        file.close();
        if (executable)
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QTemporaryDir m_dir;
    QProcess m_sshd;
    quint16 m_port = 0;
    quint16 m_closedPort = 0;
    int m_recording = -1; // the current recording; -1: commands are not recorded
    QString m_skip;
    QString m_failure;
};

#define ZORLA_REQUIRE_SSHD(server)                                                                                    \
    do {                                                                                                               \
        if (!(server).skipReason().isEmpty())                                                                          \
            QSKIP(qPrintable((server).skipReason()));                                                                  \
        QVERIFY2((server).failure().isEmpty(), qPrintable((server).failure()));                                        \
    } while (false)
