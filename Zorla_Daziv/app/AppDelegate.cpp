/*
 * Builds and wires the program's long-lived parts, runs the launch and termination sequences, and
 * moves the configuration between the config store and the in-memory state. The constructor makes
 * the state, the store, the kept profile choice, the network path observer and the API server,
 * then gives the server the remote session manager and the path observer. The services runtime is
 * made only on the first call to runtime(), so serviceManager() and ruleEngine() create it if
 * called before launch. Termination stops the runtime, saves, and stops the API last.
 */
#include "app/AppDelegate.h"

#include "api/ZorlaAPIServer.h"
#include "app/KeptProfileChoice.h"
#include "app/ServiceRuntime.h"
#include "commands/CommandServicePrefixMigration.h"
#include "network/NetworkPathObserver.h"
#include "remote/RemoteSessionManager.h"
#include "rules/StreamRuleMigrations.h"
#include "state/ConfigStore.h"
#include "state/DazivState.h"
#include "state/ServiceStatus.h"

#include <QCoreApplication>

// Members are built in declaration order, so the state exists before the profile choice and the
// API server take it, and the store exists before the server's save callback can reach it.
AppDelegate::AppDelegate(DazivNotificationService &notifications, QObject *parent)
    : QObject(parent)
    , m_notifications(notifications)
    , m_dazivState(new DazivState(this))
    , m_configStore(std::make_unique<ConfigStore>())
    , m_profileChoice(std::make_unique<KeptProfileChoice>(&m_dazivState->config()))
    , m_networkPath(std::make_unique<NetworkPathObserver>(PathReader::systemSources(), QDBusConnection::systemBus()))
    , m_apiServer(std::make_unique<ZorlaAPIServer>(m_dazivState, [this] { return saveAllConfig(); }))
{
    // Runs after the initializer list because it calls into m_apiServer, which must already exist.
    setUpRemoteControl();
}

AppDelegate::~AppDelegate() = default;

DazivState *AppDelegate::dazivState() const
{
    return m_dazivState;
}

ZorlaAPIServer *AppDelegate::apiServer() const
{
    return m_apiServer.get();
}

ServiceRuntime *AppDelegate::runtime()
{
    if (!m_runtime)
        m_runtime = std::make_unique<ServiceRuntime>(m_dazivState, &m_shell, m_notifications);
    return m_runtime.get();
}

ServiceManager *AppDelegate::serviceManager()
{
    return runtime()->serviceManager();
}

StreamRuleEngine *AppDelegate::ruleEngine()
{
    return runtime()->ruleEngine();
}

RemoteSessionManager *AppDelegate::remoteSessionManager() const
{
    return m_remoteSessionManager.get();
}

void AppDelegate::setUpRemoteControl()
{
    // Made with the delegate, so the peers file is read at launch.
    m_remoteSessionManager = std::make_unique<RemoteSessionManager>(RemoteSessionManager::Parts::standard());
    m_apiServer->setRemoteSessionManager(m_remoteSessionManager.get());
    m_apiServer->setNetworkPathObserver(m_networkPath.get());
}

void AppDelegate::applicationDidFinishLaunching()
{
    // Configuration is loaded first so the status item, the runtime and the API all start from the
    // stored services, rules and profiles.
    loadConfiguration();
    setupStatusItem();
    ServiceRuntime *services = runtime();
    services->detectAlreadyRunningServices();
    services->startLogCapture();
    services->startHealthMonitoring();
    services->startAbsenceMonitoring();
    services->startReconcileTimer();
    // The API listener is brought up only after running services are detected and the monitors and
    // timers are started.
    applyApiSettings();
    startNetworkPathObserver();
}

void AppDelegate::applicationWillTerminate()
{
    // Guards against a second run, for example when both aboutToQuit and another shutdown path
    // call this.
    if (m_terminated)
        return;
    m_terminated = true;
    stopTimersAndTails();
    // Saved before the API stops, and after the runtime has stopped.
    saveAllConfig();
    stopApiServer();
}

void AppDelegate::loadConfiguration()
{
    const ConfigStore::LoadResult loaded = m_configStore->load();
    m_dazivState->config().loadServices(loaded.services);
    m_dazivState->config().profiles().assign(loaded.profiles);
    // Migrations work on a copy so `loaded` stays as read and the two can be compared afterwards.
    ConfigStore::Contents migrated = loaded;
    // Commands are migrated against the services as loaded, not against the state.
    migrated.commands = CommandServicePrefixMigration::apply(loaded.commands, loaded.services);
    m_dazivState->config().commands().assign(migrated.commands);
    migrated.streamRules = StreamRuleMigrations::migrate(loaded.streamRules, loaded.defaultRulesMadeNow);
    m_dazivState->config().streamRules().assign(migrated.streamRules);
    m_dazivState->config().processFilterRules().assign(loaded.processFilterRules);
    m_profileChoice->restore();
    // The cast compares only the Contents part, so fields that exist only on LoadResult do not
    // force a save.
    if (migrated != static_cast<const ConfigStore::Contents &>(loaded))
        m_configStore->save(migrated);
}

bool AppDelegate::saveAllConfig()
{
    // Built from the current state, so whatever the routes or the UI changed since launch is what
    // gets written.
    ConfigStore::Contents contents;
    const ConfigModel &config = m_dazivState->config();
    contents.services = config.services().all();
    contents.profiles = config.profiles().all();
    contents.commands = config.commands().all();
    contents.streamRules = config.streamRules().all();
    contents.processFilterRules = config.processFilterRules().all();
    return m_configStore->save(contents);
}

void AppDelegate::installShell(const ShellPorts &ports)
{
    // Each null port falls back to the headless shell's answer, one member at a time.
    const ShellPorts headless = m_headlessShell.ports();
    m_shell.statusItem = ports.statusItem ? ports.statusItem : headless.statusItem;
    m_shell.prompter = ports.prompter ? ports.prompter : headless.prompter;
    m_shell.clipboard = ports.clipboard ? ports.clipboard : headless.clipboard;
}

void AppDelegate::showPopover()
{
    m_shell.statusItem->showPopover();
}

void AppDelegate::quitApp()
{
    // QCoreApplication::quit runs only if requestQuit calls the callback, so a refused quit leaves
    // the program running.
    runtime()->requestQuit([] { QCoreApplication::quit(); });
}

void AppDelegate::setupStatusItem()
{
    m_shell.statusItem->setUp();
}

void AppDelegate::applyApiSettings()
{
    m_apiServer->applySettings();
}

void AppDelegate::startNetworkPathObserver()
{
    // The network routes and the remote-control views read its snapshot.
    m_networkPath->start();
}

void AppDelegate::stopTimersAndTails()
{
    // Without a launch nothing was started.
    if (m_runtime)
        m_runtime->stop();
}

void AppDelegate::stopApiServer()
{
    m_apiServer->stop();
}
