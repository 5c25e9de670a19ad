#pragma once

#include <QFile>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>

#include <unistd.h>

// An X server of a test's own (Xvfb), on a display number no other X server
// on this machine holds.
//
// Tests run in parallel, many in private network namespaces. Xvfb's
// `-displayfd` picks the lowest number whose socket is free, and in a private
// namespace that is always :0, so parallel tests all took :0 and shared what
// lives in the file system under that number: the socket path (a client
// whose own server had gone reached another test's server) and the compiled
// keymap (one server read another's half-written file and died with "Failed
// to activate virtual core keyboard"). Here the number is claimed through the
// server's lock file, which every namespace sees, and the server counts as
// up once a client has been answered on it.
//
// The server never resets: by default an X server starts over each time its
// last client leaves, and a client that came in just then (the tray host
// after the probe that found the server up) was dropped with "cannot open
// display".
//
// Keys do not repeat: a key a test sends is pressed once, also when a busy
// machine delivers its release late.
class VirtualDisplay
{
public:
    static QStringList neededTools() { return {QStringLiteral("Xvfb"), QStringLiteral("xdpyinfo")}; }

    explicit VirtualDisplay(QSize size = QSize(1280, 800))
    {
        // Start where other tests are unlikely to be; a number that is taken
        // or lost in a race moves on to the next. ZORLA_DISPLAYS ("90-99")
        // keeps a run to the numbers it was given.
        int lowest = 100;
        int count = 800;
        const QStringList given = qEnvironmentVariable("ZORLA_DISPLAYS").split(QLatin1Char('-'));
        if (given.size() == 2 && given.at(0).toInt() > 0 && given.at(1).toInt() >= given.at(0).toInt()) {
            lowest = given.at(0).toInt();
            count = given.at(1).toInt() - lowest + 1;
        }
        const int first = lowest + int(::getpid() % count);
        for (int attempt = 0; attempt < qMax(40, count) && m_name.isEmpty(); ++attempt) {
            const int number = lowest + (first - lowest + attempt) % count;
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
                || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
                continue;
            const QString name = QStringLiteral(":%1").arg(number);
            m_xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            m_xvfb.setStandardOutputFile(QProcess::nullDevice());
            m_xvfb.start(QStringLiteral("Xvfb"), {name, QStringLiteral("-screen"), QStringLiteral("0"),
                                                  QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                                                  QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset"),
                                                  QStringLiteral("-r")});
            if (!m_xvfb.waitForStarted(10000))
                return;
            // A server that loses the number to another exits at once; the
            // lock file names the one that holds it.
            const bool answered = QTest::qWaitFor([&] {
                return m_xvfb.state() != QProcess::Running || answers(name);
            }, 60000) && m_xvfb.state() == QProcess::Running && lockHolder(number) == m_xvfb.processId();
            if (answered)
                m_name = name;
            else
                stop();
        }
    }

    ~VirtualDisplay() { stop(); }

    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // ":N", empty when no server could be started.
    QString name() const { return m_name; }

    // Whether the server still runs; a test that finds it gone knows why
    // nothing answers.
    bool isRunning() const { return !m_name.isEmpty() && m_xvfb.state() == QProcess::Running; }

private:
    static bool answers(const QString &name)
    {
        QProcess probe;
        probe.setStandardOutputFile(QProcess::nullDevice());
        probe.setStandardErrorFile(QProcess::nullDevice());
        probe.start(QStringLiteral("xdpyinfo"), {QStringLiteral("-display"), name});
        return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
    }

    static qint64 lockHolder(int number)
    {
        QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(number));
        return lock.open(QIODevice::ReadOnly) ? lock.readAll().trimmed().toLongLong() : 0;
    }

    void stop()
    {
        if (m_xvfb.state() == QProcess::NotRunning)
            return;
        m_xvfb.terminate();
        if (!m_xvfb.waitForFinished(5000))
            m_xvfb.kill();
        m_xvfb.waitForFinished(5000);
    }

    QProcess m_xvfb;
    QString m_name;
};
