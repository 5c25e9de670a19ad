#pragma once

#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

// A private X display (Xvfb), a system tray (trayer) at the top right when
// asked for, and the X tools the test drives it with. Ends both when it goes.
class DesktopSession
{
public:
    static constexpr int width = 1280;
    static constexpr int height = 800;

    // The tools that are missing, empty when all are there.
    static QStringList missingTools()
    {
        QStringList missing;
        for (const char *tool : {"Xvfb", "trayer", "xdotool", "import", "dbus-daemon"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                missing << QString::fromLatin1(tool);
        }
        return missing;
    }

    // `panelTint` is the colour of the tray's panel; empty for no tray.
    explicit DesktopSession(const QString &panelTint = QStringLiteral("0x808080"))
    {
        m_xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                              QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                                              QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        while (m_xvfb.waitForReadyRead(10000) && !m_xvfb.canReadLine()) {
        }
        const QString number = QString::fromUtf8(m_xvfb.readLine()).trimmed();
        if (number.isEmpty())
            return;
        m_display = QLatin1Char(':') + number;
        if (!panelTint.isEmpty())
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
        }
    }

    ~DesktopSession()
    {
        for (QProcess *p : {&m_trayer, &m_xvfb}) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
        }
    }

    QString display() const { return m_display; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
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

    QProcess m_xvfb;
    QProcess m_trayer;
    QString m_display;
};
