#pragma once

#include "app/ShellPorts.h"

#include <QObject>

#include <functional>
#include <memory>

class AttachedLogCapture;
class DazivNotificationService;
class DazivState;
class DesktopRuleActionServices;
class FixRunner;
class HealthCheckService;
class HealthMonitor;
class LogCaptureCoordinator;
class LogStreamService;
class PortKiller;
class PortScannerService;
class ProcessAttachments;
class ProcessService;
class QuitFlow;
class ReconcileTimer;
class SSHService;
class ServiceManager;
class ServiceOpeners;
class ServiceSupervisor;
class StreamRuleEngine;
class RuleActionServices;

// The services runtime as the shell owns it: the service manager with its
// process, SSH, port and notification parts, supervision, health monitoring,
// log capture, the rule engine and the quit flow, made once and connected
// here. Failed health checks, new lines of log files and of started
// processes' output, and the unasked end of a running service's process reach
// the rule engine. Main thread.
class ServiceRuntime : public QObject
{
    Q_OBJECT
public:
    // `shell` is read at each use, so a desktop side installed later is the
    // one asked; it and `notifications` (the program's one poster, for the
    // manager, the openers and the rules) must outlive this object.
    ServiceRuntime(DazivState *state, const ShellPorts *shell, DazivNotificationService &notifications,
                   QObject *parent = nullptr);
    ~ServiceRuntime() override;

    ServiceManager *serviceManager() const { return m_manager; }
    StreamRuleEngine *ruleEngine() const { return m_engine; }
    // What the rules' actions use of the desktop (the settings' sound test too).
    RuleActionServices *ruleActions() const;
    ServiceSupervisor *supervisor() const { return m_supervisor; }
    ServiceOpeners *openers() const { return m_openers.get(); }
    ProcessAttachments *attachments() const { return m_attachments; }
    SSHService *ssh() const { return m_ssh; }

    // Launch steps, in this order.
    void detectAlreadyRunningServices();
    void startLogCapture();
    void startHealthMonitoring();
    void startAbsenceMonitoring();
    void startReconcileTimer();

    // The quit question and, when services are to be stopped, the wait and
    // the force-stop sweep; `quit` runs once the program may end (at once,
    // or after the sweep). Cancelling or a second request runs nothing.
    void requestQuit(std::function<void()> quit);
    bool isQuitting() const;

    // Termination: timers, tails and the absence sweep end, SSH connection
    // sharing is closed (waiting at most `sshCloseLimitMs`) and its stale
    // sockets removed. Services keep running.
    void stop();

    static constexpr int sshCloseLimitMs = 10000;
    // How long a quit waits for its notice of services it could not stop.
    static constexpr int quitNoticeLimitMs = 3000;

private:
    // Tells the user which services the quit could not stop, then quits.
    void quitTelling(const QStringList &notStopped, std::function<void()> quit);
    class ShellClipboard;

    const ShellPorts *m_shell;
    DazivNotificationService *m_notifications; // the program's one poster, not owned
    std::unique_ptr<ShellClipboard> m_clipboard;
    std::unique_ptr<PortScannerService> m_scanner;
    std::unique_ptr<PortKiller> m_killer;
    std::unique_ptr<ServiceOpeners> m_openers;
    // QObjects below are children of this object.
    ProcessService *m_processes;
    SSHService *m_ssh;
    FixRunner *m_fixes;
    ServiceManager *m_manager;
    ServiceSupervisor *m_supervisor;
    AttachedLogCapture *m_attachCapture;
    ProcessAttachments *m_attachments;
    HealthCheckService *m_checks;
    HealthMonitor *m_health;
    LogStreamService *m_logs;
    LogCaptureCoordinator *m_capture;
    DesktopRuleActionServices *m_actions;
    StreamRuleEngine *m_engine;
    ReconcileTimer *m_reconcile;
    QuitFlow *m_quit;
    DazivState *m_state;
};
