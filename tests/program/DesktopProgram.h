#pragma once

#include "AtspiClient.h"
#include "DesktopSession.h"
#include "common/FakeSettingsPortal.h"
#include "common/HttpClient.h"
#include "common/LeftServices.h"
#include "common/PrivateBus.h"
#include "common/TestEnvironment.h"

#include <QColor>
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTest>
#include <QUuid>

#include <functional>
#include <utility>

#include <csignal>
#include <sys/prctl.h>

// The program's windows by their size: the tray icon and the popover.
inline bool isIcon(const QRect &r)
{
    return r.width() <= 48 && r.height() <= 48 && r.width() >= 16;
}

inline bool isPopover(const QRect &r)
{
    return r.size() == QSize(380, 580);
}

// The pixels that stand out clearly of a panel of the given lightness.
inline int standingOut(const QImage &image, int panelLightness)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qAbs(QColor(image.pixel(x, y)).lightness() - panelLightness) > 60 ? 1 : 0;
    }
    return count;
}

// Whether `found` holds within `ms` of wall time. QTRY_* counts its polls
// against its bound and not the time each takes: over a screen reader's
// search, which takes a while on a busy machine, a failing QTRY ran for many
// times its bound, past the test's own limit.
inline bool holdsWithin(const std::function<bool()> &found, int ms = 60000)
{
    return QTest::qWaitFor(found, ms);
}

// A local service "web" as services.json stores it: started by `command`,
// on `port`, with no health check, restart or notification.
inline QJsonObject webServiceRecord(const QString &command, quint16 port)
{
    return {{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
            {"name", "web"},
            {"iconEmoji", "🌐"},
            {"type", "local"},
            {"startCommand", command},
            {"workingDirectory", QDir::homePath()},
            {"port", port},
            {"url", QStringLiteral("http://127.0.0.1:%1").arg(port)},
            {"healthCheckEnabled", false},
            {"healthCheckInterval", 30},
            {"healthCheckFailThreshold", 3},
            {"autoStartOnLogin", false},
            {"autoRestartOnCrash", false},
            {"notificationsEnabled", false},
            {"order", 0}};
}

// The program on a private display and session bus, with the settings
// portal (light appearance) and the screen reader flag on.
class DesktopProgram
{
public:
    explicit DesktopProgram(const QString &panelTint = QStringLiteral("0x808080"))
        : m_portal(m_bus.address())
        , m_desktop(panelTint)
        , m_panelTint(panelTint)
    {
    }

    ~DesktopProgram()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(5000);
        }
        LeftServices::endLeftServices(m_env.path("state") + QStringLiteral("/ZorlaDaziv/services"));
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop-test"));
    }

    // Why no program can be started on a desktop here (tools missing, no
    // private network for its ports), empty when one can; an initTestCase
    // skips with it.
    static QString unavailable()
    {
        const QStringList missing = DesktopSession::missingTools();
        if (!missing.isEmpty())
            return QStringLiteral("missing: ") + missing.join(u' ');
        return ApiTest::enterPrivateNetwork();
    }

    // A tray's panel that comes up after the program, of the given colour.
    void startTray(const QString &panelTint)
    {
        m_panelTint = panelTint;
        m_desktop.startTray(panelTint);
    }

    // The tray icon once it takes clicks: settled inside the tray's panel
    // (at the same place twice in a row, as the panel may still grow to
    // take it) and painted, so the program has dealt with its window. Empty
    // after a minute.
    QPair<QString, QRect> trayIcon() const
    {
        QPair<QString, QRect> icon;
        QPair<QString, QRect> before;
        const int panel = QColor::fromRgb(m_panelTint.toUInt(nullptr, 16)).lightness();
        const bool ready = QTest::qWaitFor([&] {
            before = std::exchange(icon, find(isIcon));
            return !icon.first.isEmpty() && icon == before && m_desktop.trayPanel().contains(icon.second)
                && standingOut(m_desktop.grab(icon.first), panel) >= 20;
        }, 60000);
        if (!ready && !m_desktop.isRunning())
            qWarning("the X server of this test has gone");
        return ready ? icon : QPair<QString, QRect>();
    }

    // Clicks the tray icon and waits up to a minute for the popover, as a
    // busy machine is slow at both; whether it shows. An open popover is
    // left as it is, as a click would close it. A click the program has
    // passed over (its event loop answered the accessibility bus three
    // times since, and no popover) is given once more.
    bool openPopover()
    {
        if (!find(isPopover).first.isEmpty())
            return true;
        const QPair<QString, QRect> icon = trayIcon();
        if (icon.first.isEmpty())
            return false;
        const AtspiClient reader(session());
        for (int click = 0; click < 2; ++click) {
            m_desktop.click(icon.second.center());
            int answers = 0;
            bool passedOver = false;
            const bool shown = QTest::qWaitFor([&] {
                if (!find(isPopover).first.isEmpty())
                    return true;
                passedOver = answers >= 3;
                if (!passedOver && reader.application(QStringLiteral("Zorla Varuv")).has_value())
                    ++answers;
                return passedOver;
            }, 60000);
            if (!passedOver)
                return shown;
            // The program takes no click on its icon just after the popover
            // hid (that click is the one that hid it); the next is given
            // once that short guard is surely over.
            QTest::qWait(1000);
        }
        return false;
    }

    // Before start(): a variable of the program's environment, over the
    // test's own.
    void setVariable(const QString &name, const QString &value) { m_variables.insert(name, value); }

    // Empty when the program runs, else what is missing.
    QString start()
    {
        if (m_bus.address().isEmpty() || !m_portal.isRegistered())
            return QStringLiteral("no private bus");
        if (m_desktop.display().isEmpty())
            return QStringLiteral("no X display");
        m_portal.set(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), QVariant::fromValue(uint(2)), false);
        m_portal.set(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), true, false);
        const QDBusConnection session = QDBusConnection::connectToBus(m_bus.address(), QStringLiteral("desktop-test"));
        if (!AtspiClient::enableScreenReader(session))
            return QStringLiteral("no accessibility bus");
        QProcessEnvironment env = m_desktop.environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        for (auto it = m_variables.cbegin(); it != m_variables.cend(); ++it)
            env.insert(it.key(), it.value());
        m_program.setProcessEnvironment(env);
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test that aborts runs no destructor: the program goes with it
        // rather than hold the test's output open until ctest gives up.
        m_program.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_program.start(qEnvironmentVariable("ZORLA_BINARY"), {});
        return m_program.waitForStarted(10000) ? QString() : m_program.errorString();
    }

    // Writes the services the program finds at start, in its private
    // configuration folder; whether that worked. Call before start().
    bool writeServices(const QJsonArray &services) const
    {
        return writeConfig(QStringLiteral("services.json"), services);
    }

    // The same for another file of the configuration folder ("profiles.json").
    bool writeConfig(const QString &fileName, const QJsonArray &records) const
    {
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/ZorlaDaziv");
        if (!QDir().mkpath(config) || !QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return false;
        QFile file(config + QLatin1Char('/') + fileName);
        const QByteArray data = QJsonDocument(records).toJson();
        return file.open(QIODevice::WriteOnly) && file.write(data) == data.size()
            && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    QPair<QString, QRect> find(const std::function<bool(const QRect &)> &predicate) const
    {
        for (const auto &window : m_desktop.programWindows()) {
            if (predicate(window.second))
                return window;
        }
        return {};
    }

    QDBusConnection session() const { return QDBusConnection(QStringLiteral("desktop-test")); }
    FakeSettingsPortal &portal() { return m_portal; }
    DesktopSession &desktop() { return m_desktop; }
    QProcess &program() { return m_program; }

private:
    TestEnvironment m_env;
    QMap<QString, QString> m_variables;
    PrivateBus m_bus;
    FakeSettingsPortal m_portal;
    DesktopSession m_desktop;
    QString m_panelTint;
    QProcess m_program;
};
