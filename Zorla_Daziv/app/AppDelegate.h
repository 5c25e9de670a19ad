#pragma once

#include "app/HeadlessShell.h"
#include "app/ShellPorts.h"

#include <QObject>

#include <memory>

class ConfigStore;
class DazivState;
class RemoteSessionManager;
class ZorlaAPIServer;

// The running program: owns the state store and the long-lived services,
// loads the configuration at launch and saves it after every change.
// Everything here runs on the main thread.
class AppDelegate : public QObject
{
    Q_OBJECT
public:
    explicit AppDelegate(QObject *parent = nullptr);
    ~AppDelegate() override;

    // The delegate that launched; null before launch. Cleared only when that
    // delegate is destroyed, so it never dangles.
    static AppDelegate *shared();

    DazivState *dazivState() const;
    ConfigStore *configStore() const;
    ZorlaAPIServer *apiServer() const;
    // The one owner of remote control, made with the delegate.
    RemoteSessionManager *remoteSessionManager() const;

    // The launch sequence; makes this delegate the shared one first.
    void applicationDidFinishLaunching();
    // Stops what runs, saves the configuration and stops the HTTP API. Runs
    // once; later calls do nothing.
    void applicationWillTerminate();

    // Rewrites the five configuration files from the store. True only when
    // every file was written; each failure is logged by the writer.
    bool saveAllConfig();

    // Fills the store from the configuration folder and runs the one-time
    // migrations; writes the five files only when a migration changed
    // commands or rules.
    void loadConfiguration();

    // The desktop's side of the shell, installed by the entry before launch.
    // Until then, and wherever none is installed, the headless one answers.
    // Null members of `ports` keep the headless answer.
    void installShell(const ShellPorts &ports);
    const ShellPorts &shell() const { return m_shell; }

    // A later launch asked this one to show itself.
    void showPopover();

    // The status item menu's Quit: asks the application to end; the
    // termination runs on aboutToQuit.
    void quitApp();

private:
    void setUpRemoteControl();           // the session manager, handed to the API
    void applyApiSettings();
    void stopApiServer();

    // Launch steps whose parts are not built yet.
    void setupStatusItem();              // status item, its button and its menu
    void setupPopover();                 // popover and its content
    void observeServicesForStatusIcon(); // debounced services subscription for the icon
    void detectAlreadyRunningServices(); // port probe of each local service
    void startLogCapture();              // back-fill and live tail of each log file
    void startHealthMonitoring();        // health-check timers and first checks
    void startAbsenceMonitoring();       // the rule engine's silence sweep
    void startReconcileTimer();          // 30-second reconcile of local run states
    void startNetworkPathObserver();     // network path updates for remote control
    // Termination steps whose parts are not built yet: timers, tails, the
    // absence sweep and SSH connection sharing.
    void stopTimersAndTails();

    HeadlessShell m_headlessShell;
    ShellPorts m_shell = m_headlessShell.ports();

    DazivState *m_dazivState = nullptr; // child of this object
    std::unique_ptr<ConfigStore> m_configStore;
    std::unique_ptr<RemoteSessionManager> m_remoteSessionManager;
    std::unique_ptr<ZorlaAPIServer> m_apiServer; // goes first: its routes use the store
    bool m_terminated = false;
};
