#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

#include "common/VirtualDisplay.h"

// A private X display, a system tray (trayer) at the top right when asked
// for, and the X tools the test drives it with. Ends both when it goes.
class DesktopSession
{
public:
    static constexpr int width = 1280;
    static constexpr int height = 800;

    // The tools that are missing, empty when all are there.
    static QStringList missingTools()
    {
        QStringList missing;
        const QStringList tools = VirtualDisplay::neededTools()
            + QStringList{QStringLiteral("trayer"), QStringLiteral("xdotool"), QStringLiteral("import"), QStringLiteral("dbus-daemon")};
        for (const QString &tool : tools) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                missing << tool;
        }
        return missing;
    }

    // `panelTint` is the colour of the tray's panel; empty for no tray.
    explicit DesktopSession(const QString &panelTint = QStringLiteral("0x808080"))
        : m_server(QSize(width, height))
    {
        if (!m_server.name().isEmpty() && !panelTint.isEmpty())
            startTray(panelTint);
    }

    // A tray in a panel at the top right, of the given colour ("0x808080").
    void startTray(const QString &panelTint)
    {
        m_trayer.setProcessEnvironment(environment());
        m_trayer.start(QStringLiteral("trayer"),
                       {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                        QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                        QStringLiteral("24"), QStringLiteral("--SetDockType"), QStringLiteral("true"),
                        QStringLiteral("--transparent"), QStringLiteral("true"), QStringLiteral("--alpha"),
                        QStringLiteral("0"), QStringLiteral("--tint"), panelTint});
        // A program started before the panel is up takes the path of a
        // desktop without a tray; a busy machine delays the panel.
        if (m_trayer.waitForStarted(5000)) {
            const bool up = QTest::qWaitFor([this] {
                return m_trayer.state() != QProcess::Running
                    || !run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                       QStringLiteral("--class"), QStringLiteral("trayer")})
                            .trimmed()
                            .isEmpty();
            }, 60000);
            if (!up)
                qWarning("the tray's panel did not show");
            else if (m_trayer.state() != QProcess::Running)
                qWarning("the tray host ended: %s", m_trayer.readAllStandardError().constData());
        }
    }

    ~DesktopSession()
    {
        m_trayer.terminate();
        if (!m_trayer.waitForFinished(3000))
            m_trayer.kill();
    }

    QString display() const { return m_server.name(); }

    // Whether the X server still runs: when a test finds nothing on screen,
    // this tells a server that went away from a program that did not show.
    bool isRunning() const { return m_server.isRunning(); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_server.name());
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return env;
    }

    // Runs an X tool on this display; its standard output.
    QByteArray run(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
        process.waitForFinished(10000);
        return process.readAllStandardOutput();
    }

    // The visible windows of the program, with their place on screen.
    QList<QPair<QString, QRect>> programWindows() const
    {
        return visibleWindows({QStringLiteral("--classname"), QStringLiteral("zorla-varuv")});
    }

    // Where the tray's panel is on screen; empty when it does not show.
    QRect trayPanel() const
    {
        QRect panel;
        for (const auto &window : visibleWindows({QStringLiteral("--class"), QStringLiteral("trayer")}))
            panel |= window.second;
        return panel;
    }

    void click(const QPoint &point, int button = 1) const
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                                        QStringLiteral("click"), QString::number(button)});
    }

    // Keys as the keyboard sends them to the window that has the input
    // focus: "Tab", "shift+Tab", "ctrl+q".
    void key(const QString &keys) const
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80"), keys});
    }

    // Wheel notches over `point`: button 4 turns up, 5 down.
    void wheel(const QPoint &point, int button, int notches) const
    {
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                                        QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(notches),
                                        QStringLiteral("--delay"), QStringLiteral("150"), QString::number(button)});
    }

    QImage grab(const QString &windowId) const
    {
        return QImage::fromData(run(QStringLiteral("import"), {QStringLiteral("-window"), windowId, QStringLiteral("png:-")}));
    }

private:
    // The visible windows `xdotool search` finds with these arguments.
    QList<QPair<QString, QRect>> visibleWindows(const QStringList &selection) const
    {
        QList<QPair<QString, QRect>> windows;
        const QByteArray ids = run(QStringLiteral("xdotool"), QStringList{QStringLiteral("search"), QStringLiteral("--onlyvisible")} + selection);
        for (const QByteArray &id : ids.split('\n')) {
            if (id.trimmed().isEmpty())
                continue;
            const QByteArray shell = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"),
                                                                     QString::fromLatin1(id.trimmed())});
            QRect rect;
            for (const QByteArray &line : shell.split('\n')) {
                const int value = line.mid(line.indexOf('=') + 1).toInt();
                if (line.startsWith("X="))
                    rect.moveLeft(value);
                else if (line.startsWith("Y="))
                    rect.moveTop(value);
                else if (line.startsWith("WIDTH="))
                    rect.setWidth(value);
                else if (line.startsWith("HEIGHT="))
                    rect.setHeight(value);
            }
            windows.append({QString::fromLatin1(id.trimmed()), rect});
        }
        return windows;
    }

    VirtualDisplay m_server;
    QProcess m_trayer;
};
