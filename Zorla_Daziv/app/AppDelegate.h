#pragma once

#include <QList>
#include <QObject>

#include <memory>

class ConfigStore;
class DazivState;
class ZorlaAPIServer;
struct Command;
struct EnvironmentProfile;
struct ProcessFilterRule;
struct ServiceConfig;
struct StreamRule;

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

    // The one-time migrations, each guarded by its flag in the settings and
    // setting it when it ran. Their lines go to standard output.
    static QList<Command> migrateCommandsServicePrefix(const QList<Command> &commands,
                                                       const QList<ServiceConfig> &services);
    static QList<StreamRule> seedDefaultStreamRules(const QList<StreamRule> &rules);
    static QList<StreamRule> applyStreamRuleFixes(const QList<StreamRule> &rules);

private:
    bool writeAllFiles(const QList<ServiceConfig> &services, const QList<EnvironmentProfile> &profiles,
                       const QList<Command> &commands, const QList<StreamRule> &rules,
                       const QList<ProcessFilterRule> &filters);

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

    DazivState *m_dazivState = nullptr; // child of this object
    std::unique_ptr<ConfigStore> m_configStore;
    std::unique_ptr<ZorlaAPIServer> m_apiServer; // goes first: its routes use the store
    bool m_terminated = false;
};
