#pragma once

#include "rules/RuleActionServices.h"
#include "runtime/PortKiller.h"

#include <QObject>

#include <functional>

class ClipboardWriter;
class DazivNotificationService;

// The rule actions on this desktop: commands through the user's shell as
// children in their own group, ports freed by the port killer, notifications
// through the notification service, URLs through a detached xdg-open (the
// browser it starts lives on by itself), sounds of the
// freedesktop theme, text through the desktop's clipboard writer (none when
// headless). Restart and stop, and the count of a service's asks they go
// by, belong to the service manager, made later in the launch, so they come
// as hooks; a missing hook does nothing (and counts nothing).
class DesktopRuleActionServices : public QObject, public RuleActionServices
{
    Q_OBJECT
public:
    struct Hooks {
        std::function<Asks(const QUuid &)> asks;
        std::function<bool(const QUuid &, quint64 count)> restartService;
        std::function<bool(const QUuid &, quint64 count)> stopService;
        // Told before a port is freed.
        std::function<void(quint16)> freeingPort;
        // What freeing a port for the service leaves alone; none: nothing is.
        std::function<PortKiller::Spared(const QUuid &)> spares;
    };

    DesktopRuleActionServices(const PortKiller *portKiller, DazivNotificationService *notifications,
                              ClipboardWriter *clipboard, Hooks hooks, QObject *parent = nullptr);

    Asks asks(const QUuid &serviceId) const override;
    bool restartService(const QUuid &serviceId, quint64 count) override;
    bool stopService(const QUuid &serviceId, quint64 count) override;
    void killPort(const QUuid &serviceId, quint16 port, std::function<void()> whenListenerSpared) override;
    void notifyDiagnosis(const QString &serviceName, const QString &body) override;
    std::optional<QString> launchCommand(const CommandLaunch &launch) override;
    void openUrl(const QUrl &url) override;
    void copyToClipboard(const QString &text) override;
    bool playSound(const QString &name) override;

private:
    const PortKiller *m_portKiller;
    DazivNotificationService *m_notifications;
    ClipboardWriter *m_clipboard;
    Hooks m_hooks;
};
