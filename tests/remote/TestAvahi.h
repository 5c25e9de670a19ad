#pragma once

#include "common/PrivateBus.h"
#include "common/RealRoot.h"
#include "remote/TestNetwork.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <memory>
#include <map>

// An Avahi daemon for one test, inside the test's private network namespace
// (so its multicast stays there) with a system bus of its own. It runs in a
// private mount namespace with its own /run, so its pid file meets no other
// daemon's. Its host name is "zorlatest".
class TestAvahi
{
public:
    // The system bus is the one DBUS_SYSTEM_BUS_ADDRESS of the test process
    // names, a socket in the process's own folder (ZORLA_TEST_WITH).
    explicit TestAvahi(const QString &folder) : m_bus(folder, "system", PrivateBus::socketNamedBy("DBUS_SYSTEM_BUS_ADDRESS"))
    {
        if (m_bus.address().isEmpty()) {
            m_why = QStringLiteral("no private system bus");
            return;
        }
        const QString daemon = daemonProgram();
        if (daemon.isEmpty()) {
            m_why = QStringLiteral("no avahi-daemon installed");
            return;
        }
        const QString config = folder + QStringLiteral("/avahi-daemon.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            m_why = QStringLiteral("cannot write the daemon's configuration");
            return;
        }
        file.write("[server]\nhost-name=zorlatest\nuse-ipv4=yes\nuse-ipv6=yes\nenable-dbus=yes\n"
                   "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        file.close();
        // Root of a user namespace (a normal user's run) has one user id:
        // the daemon, which wants its runtime folder owned by its own user,
        // finds that user to be root there.
        QString users;
        if (!TestPrivileges::isRealRoot()) {
            if (!copyWithEntry(QStringLiteral("/etc/passwd"), folder + QStringLiteral("/passwd"),
                               "avahi:x:0:0::/run/avahi-daemon:/usr/sbin/nologin\n")
                || !copyWithEntry(QStringLiteral("/etc/group"), folder + QStringLiteral("/group"), "avahi:x:0:\n")) {
                m_why = QStringLiteral("cannot write the daemon's user and group");
                return;
            }
            users = QStringLiteral("mount --bind \"$1\"/passwd /etc/passwd && mount --bind \"$1\"/group /etc/group && ");
        }
        m_daemon.setProgram(QStringLiteral("unshare"));
        m_daemon.setArguments({QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"),
                               QStringLiteral("sh"), QStringLiteral("-c"),
                               QStringLiteral("mount -t tmpfs tmpfs /run && mkdir -p /run/avahi-daemon && ") + users
                                   + QStringLiteral("exec \"$2\" --no-drop-root --no-chroot --no-rlimits --no-proc-title "
                                                    "-f \"$0\""),
                               config, folder, daemon});
        m_daemon.setStandardOutputFile(QProcess::nullDevice());
        m_daemon.setStandardErrorFile(folder + QStringLiteral("/avahi-daemon.log"));
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000)) {
            m_why = QStringLiteral("avahi-daemon cannot start");
            return;
        }
        if (!QTest::qWaitFor([this] { return serverState() == 2; }, 15000)) // AVAHI_SERVER_RUNNING
            m_why = QStringLiteral("avahi-daemon did not reach the running state");
    }
    ~TestAvahi() { stopDaemon(); }

    QString why() const { return m_why; }

    // Ends the daemon; the bus stays, with no owner for Avahi's name.
    void stopDaemon()
    {
        for (auto &[name, process] : m_publishers)
            end(process.get());
        m_publishers.clear();
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    // Announces a service until withdraw(name) or the end of the test.
    bool publish(const QString &name, const QString &type, int port)
    {
        auto process = std::make_unique<QProcess>();
        process->setProgram(QStringLiteral("avahi-publish"));
        process->setArguments({QStringLiteral("-s"), name, type, QString::number(port)});
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start();
        if (!process->waitForStarted(5000))
            return false;
        // It says "Established under name …" once the daemon took the service.
        QByteArray said;
        const bool ok = QTest::qWaitFor([&] {
            said += process->readAll();
            return said.contains("Established") || process->state() != QProcess::Running;
        }, 10000);
        if (!ok || !said.contains("Established"))
            return false;
        withdraw(name);
        m_publishers.emplace(name, std::move(process));
        return true;
    }
    void withdraw(const QString &name)
    {
        auto it = m_publishers.find(name);
        if (it == m_publishers.end())
            return;
        end(it->second.get());
        m_publishers.erase(it);
    }

private:
    // The daemon on the PATH, else where Debian installs it: a normal
    // user's PATH has no sbin folder. Empty when there is none.
    static QString daemonProgram()
    {
        const QString name = QStringLiteral("avahi-daemon");
        const QString onPath = QStandardPaths::findExecutable(name);
        return onPath.isEmpty() ? QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")})
                                : onPath;
    }

    // Writes `system` to `copy` with the entry for the name `entry` begins
    // with in its place; whether it worked.
    static bool copyWithEntry(const QString &system, const QString &copy, const QByteArray &entry)
    {
        QFile in(system);
        QFile out(copy);
        if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
            return false;
        const QByteArray name = entry.left(entry.indexOf(':') + 1);
        for (const QByteArray &line : in.readAll().split('\n'))
            if (!line.isEmpty() && !line.startsWith(name) && out.write(line + '\n') < 0)
                return false;
        return out.write(entry) == entry.size();
    }

    int serverState() const
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("zorla-test-avahi"));
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Avahi"), QStringLiteral("/"),
                                                           QStringLiteral("org.freedesktop.Avahi.Server"),
                                                           QStringLiteral("GetState"));
        call.setAutoStartService(false);
        const QDBusMessage reply = bus.call(call, QDBus::Block, 1000);
        return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() ? reply.arguments().first().toInt() : -1;
    }

    static void end(QProcess *process)
    {
        process->terminate();
        process->waitForFinished(5000);
    }

    PrivateBus m_bus;
    QProcess m_daemon;
    std::map<QString, std::unique_ptr<QProcess>> m_publishers;
    QString m_why;
};
