#pragma once

#include "AtspiClient.h"
#include "DesktopSession.h"
#include "common/FakeSettingsPortal.h"
#include "common/HttpClient.h"
#include "common/PrivateBus.h"
#include "common/TestEnvironment.h"

#include <QDBusConnection>
#include <QProcess>
#include <QTest>

#include <functional>

// The program's windows by their size: the tray icon and the popover.
inline bool isIcon(const QRect &r)
{
    return r.width() <= 48 && r.height() <= 48 && r.width() >= 16;
}

inline bool isPopover(const QRect &r)
{
    return r.size() == QSize(380, 580);
}

// The program on a private display and session bus, with the settings
// portal (light appearance) and the screen reader flag on.
class DesktopProgram
{
public:
    explicit DesktopProgram(const QString &panelTint = QStringLiteral("0x808080"))
        : m_portal(m_bus.address())
        , m_desktop(panelTint)
    {
    }

    ~DesktopProgram()
    {
        if (m_program.state() != QProcess::NotRunning) {
            m_program.kill();
            m_program.waitForFinished(5000);
        }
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

    // Clicks the tray icon once it shows and waits for the popover, each
    // for up to a minute, as a busy machine is slow at both; whether it
    // opened.
    bool openPopover()
    {
        QPair<QString, QRect> icon;
        if (!QTest::qWaitFor([&] { return !(icon = find(isIcon)).first.isEmpty(); }, 60000))
            return false;
        m_desktop.click(icon.second.center());
        return QTest::qWaitFor([&] { return !find(isPopover).first.isEmpty(); }, 60000);
    }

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
        m_program.setProcessEnvironment(env);
        m_program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program.start(qEnvironmentVariable("ZORLA_BINARY"), {});
        return m_program.waitForStarted(10000) ? QString() : m_program.errorString();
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
    PrivateBus m_bus;
    FakeSettingsPortal m_portal;
    DesktopSession m_desktop;
    QProcess m_program;
};
