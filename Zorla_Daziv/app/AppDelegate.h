#pragma once

#include "app/HeadlessShell.h"
#include "app/ShellPorts.h"

#include <QObject>

#include <memory>

class ConfigStore;
class DazivNotificationService;
class DazivState;
class KeptProfileChoice;
class NetworkPathObserver;
class ServiceManager;
class ServiceRuntime;
class StreamRuleEngine;
class RemoteSessionManager;
class ZorlaAPIServer;

// The running program: owns the state store and the long-lived services,
// loads the configuration at launch and saves it after every change.
// Everything here runs on the main thread.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    // `notifications`: the program's one poster, which must outlive this object.
    explicit AppDelegate(DazivNotificationService &notifications, QObject *parent = nullptr);
    ~AppDelegate() override;

    DazivNotificationService &notifications() const { return m_notifications; }

    DazivState *dazivState() const;
    ZorlaAPIServer *apiServer() const;
    // The services runtime, made on first use (at the latest by the launch)
    // and kept for the life of the delegate.
    ServiceRuntime *runtime();
    ServiceManager *serviceManager();
    StreamRuleEngine *ruleEngine();
    // The one owner of remote control, made with the delegate.
    RemoteSessionManager *remoteSessionManager() const;

    // The launch sequence.
    void applicationDidFinishLaunching();
    // Stops what runs, saves the configuration and stops the HTTP API. Runs
    // once; later calls do nothing.
    void applicationWillTerminate();

    // Rewrites the five configuration files from the store. True only when
    // every file was written; each failure is logged by the writer.
    bool saveAllConfig();

    // Fills the store from the configuration folder and runs the one-time
    // migrations; writes the five files only when a migration changed
    // commands or rules. The profile bar's choice of the last run returns.
    void loadConfiguration();

    // The desktop's side of the shell, installed by the entry before launch.
    // Until then, and wherever none is installed, the headless one answers.
    // Null members of `ports` keep the headless answer.
    void installShell(const ShellPorts &ports);
    const ShellPorts &shell() const { return m_shell; }

    // A later launch asked this one to show itself.
    void showPopover();

    // The status item menu's Quit: asks about running services first (see
    // ServiceRuntime::requestQuit), then ends the application; the
    // termination runs on aboutToQuit.
    void quitApp();

private:
    void setUpRemoteControl();           // the session manager, handed to the API
    void applyApiSettings();
    void stopApiServer();

    void setupStatusItem();          // status item, its button, its menu and its popover
    void startNetworkPathObserver(); // network path updates for remote control
    // Termination: timers, tails, the absence sweep and SSH connection sharing.
    void stopTimersAndTails();

    DazivNotificationService &m_notifications;
    HeadlessShell m_headlessShell;
    ShellPorts m_shell = m_headlessShell.ports();

    DazivState *m_dazivState = nullptr; // child of this object
    std::unique_ptr<ConfigStore> m_configStore;
    std::unique_ptr<KeptProfileChoice> m_profileChoice;
    std::unique_ptr<NetworkPathObserver> m_networkPath; // outlives the API server that reads it
    std::unique_ptr<RemoteSessionManager> m_remoteSessionManager; // outlives the API server that uses it
    std::unique_ptr<ZorlaAPIServer> m_apiServer; // goes before the store: its routes use it
    std::unique_ptr<ServiceRuntime> m_runtime;   // goes first: it uses the store and the shell
    bool m_terminated = false;
};
