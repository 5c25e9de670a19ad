#include "api/ZorlaAPIServer.h"
#include "app/AppDelegate.h"
#include "app/AppearanceManager.h"
#include "app/DockIconController.h"
#include "app/LoginItemManager.h"
#include "app/ServiceRuntime.h"
#include "commands/CommandRegistryService.h"
#include "l10n/LanguageManager.h"
#include "platform/AtomicFile.h"
#include "platform/BuildInfo.h"
#include "platform/ConfigPaths.h"
#include "platform/DesktopNotifications.h"
#include "platform/Diagnostics.h"
#include "platform/FileReveal.h"
#include "platform/SingleInstance.h"
#include "platform/UnixSignalWatcher.h"
#include "popover/DesktopAppearance.h"
#include "popover/DesktopShell.h"
#include "popover/TrayPopoverHost.h"
#include "network/window/DiagnoseWindow.h"
#include "picker/ProcessPickerWindow.h"
#include "remote/NativeViewerLaunch.h"
#include "remote/RemoteSessionManager.h"
#include "remote/viewer/DesktopViewerHost.h"
#include "rules/RuleActionServices.h"
#include "runtime/ProcessAttachments.h"
#include "runtime/ServiceManager.h"
#include "runtime/ServiceOpeners.h"
#include "runtime/ServiceSupervisor.h"
#include "settings/SettingsWindow.h"
#include "support/AnonymousUserStore.h"
#include "support/Deployment.h"
#include "support/FirebaseAuthManager.h"
#include "support/SupportEmailService.h"
#include "support/UpdateManager.h"
#include "support/window/UpdatePresenter.h"

#include <QApplication>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <csignal>
#include <memory>
#include <optional>

namespace {

// The header menu's operations over all services.
BulkActionMenu::Actions bulkActions(AppDelegate &delegate)
{
    return {[&delegate] { delegate.runtime()->supervisor()->startAllStopped(); },
            [&delegate] { delegate.runtime()->supervisor()->stopAllServices(); },
            [&delegate] { delegate.runtime()->supervisor()->restartAllRunning(); }};
}

// The dashboard's actions: services through the runtime, addresses and
// copies through the desktop. `copyText` is read at each use.
DashboardActions dashboardActions(AppDelegate &delegate, std::function<void(const QString &)> copyText,
                                  std::function<void()> closePopover, std::function<void()> openSettings)
{
    DashboardActions actions;
    const auto manager = [&delegate] { return delegate.serviceManager(); };
    actions.startService = [manager](const QUuid &id) { manager()->startService(id); };
    actions.stopService = [manager](const QUuid &id) { manager()->stopService(id); };
    actions.restartService = [manager](const QUuid &id) { manager()->restartService(id); };
    actions.applyFix = [manager](const QString &command, const ServiceConfig &config) { manager()->applyFix(command, config); };
    actions.openInBrowser = [&delegate](const QUuid &id) { delegate.runtime()->openers()->openInBrowser(id); };
    actions.openInTerminal = [&delegate](const QUuid &id) { delegate.runtime()->openers()->openInTerminal(id); };
    actions.openInEditor = [&delegate](const QUuid &id) { delegate.runtime()->openers()->openInEditor(id); };
    actions.copyURL = [&delegate](const QUuid &id) { delegate.runtime()->openers()->copyURL(id); };
    actions.applyProfile = [&delegate](const QUuid &id) { delegate.runtime()->supervisor()->applyProfile(id); };
    actions.detachProcess = [&delegate](const QUuid &id) { delegate.runtime()->attachments()->detachProcess(id); };
    actions.copyText = std::move(copyText);
    actions.openURL = [](const QString &url) { ServiceOpeners::openWebAddress(url); };
    actions.remote = delegate.remoteSessionManager();
    actions.closePopover = std::move(closePopover);
    actions.openSettings = std::move(openSettings);
    actions.diagnosePeer = [](const RemotePeer &peer) {
        if (peer.hostname && peer.port)
            DiagnoseWindow::show(*peer.hostname, *peer.port, peer.name, peer.name);
    };
    actions.vncHandlerCheck = [](QObject *context, std::function<void(bool)> done) {
        NativeViewerLaunch::hasHandler(context, std::move(done));
    };
    return actions;
}

} // namespace

int main(int argc, char *argv[])
{
    Diagnostics::setUpStandardStreams();
    // A closed reader of our output (a pipe into `head`, a gone terminal) must
    // not kill the program on its next diagnostic line; writes just fail.
    // Children must get the default disposition back when they are spawned.
    std::signal(SIGPIPE, SIG_IGN);
    // Without any display the program runs headless and keeps serving its API.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Under Wayland a client may neither place its own windows nor learn
    // where the tray icon is, so the popover could not open at the icon or
    // close on an outside click; XWayland can, where it runs.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")
        && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zorla Varuv"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::version));
    QApplication::setQuitOnLastWindowClosed(false);

    // Signals that arrive while launching are handled once the loop runs.
    // Watched before the banner, so a quit sent once the banner is out is
    // never met by the default action, which would end the program unsaved.
    UnixSignalWatcher signalWatcher({SIGTERM, SIGINT, SIGHUP});

    Diagnostics::log(u"App", QStringLiteral("=== Zorla Varuv v%1 build %2 starting ===")
                                 .arg(QLatin1String(BuildInfo::version), QLatin1String(BuildInfo::buildNumber)));

    // The stored language is in force before any localised text is made.
    LanguageManager::shared();

    // There is no hosted backend and no self-updater on Linux builds yet, so
    // neither is configured here.

    if (!signalWatcher.isValid())
        Diagnostics::log(u"App", QStringLiteral("❌ Cannot watch quit signals; a quit from the system will not save"));
    QObject::connect(&signalWatcher, &UnixSignalWatcher::signalReceived, &app, [](int) {
        // Quitting from the system asks nothing; the termination runs on aboutToQuit.
        QCoreApplication::exit(0);
    });

    // Without a home there is nowhere safe to keep the configuration.
    if (ConfigPaths::configDirectory().isEmpty()) {
        Diagnostics::log(u"App", QStringLiteral("❌ No configuration folder error=%1").arg(ConfigPaths::configDirectoryError()));
        return 1;
    }

    QString folderError;
    if (!ConfigPaths::ensureConfigDirectory(&folderError)) {
        Diagnostics::log(u"App", QStringLiteral("❌ Cannot use the configuration folder error=%1").arg(folderError));
        return 1;
    }
    // A save killed halfway leaves its temporary beside the file.
    AtomicFile::removeStaleTemporaries(ConfigPaths::configDirectory(),
                                       {QStringLiteral("services.json"), QStringLiteral("profiles.json"),
                                        QStringLiteral("commands.json"), QStringLiteral("stream-rules.json"),
                                        QStringLiteral("process-filter-rules.json"), QStringLiteral("settings.ini"),
                                        QStringLiteral("remote-peers.json"), QStringLiteral("api-token")},
                                       u"App");
    const QString runtimeFolder = ConfigPaths::runtimeDirectory(&folderError);
    if (runtimeFolder.isEmpty()) {
        Diagnostics::log(u"App", QStringLiteral("❌ Cannot use the runtime folder error=%1").arg(folderError));
        return 1;
    }
    SingleInstance instance(runtimeFolder);
    switch (instance.claim()) {
    case SingleInstance::Claim::Primary:
        break;
    case SingleInstance::Claim::AlreadyRunning:
        if (instance.notifyRunningInstance())
            Diagnostics::log(u"App", QStringLiteral("Already running; asked the running copy to show its popover"));
        else
            Diagnostics::log(u"App", QStringLiteral("Already running; the running copy did not answer"));
        return 0;
    case SingleInstance::Claim::Failed:
        Diagnostics::log(u"App", QStringLiteral("❌ Cannot make sure only one copy runs error=%1").arg(instance.errorString()));
        return 1;
    }

    // Declared before the delegate, which must not outlive them. Headless,
    // the delegate keeps its own stand-ins.
    DesktopNotifications commandNotices;
    const CommandRegistryService commandRunner(
        CommandRegistryService::desktopDependencies([&commandNotices](const QString &title, const QString &body) {
            commandNotices.post(title, body, QStringLiteral("commands-no-terminal"), [](const QString &error) {
                if (!error.isEmpty())
                    Diagnostics::log(u"Commands", QStringLiteral("❌ Notification not shown error=%1").arg(error));
            });
        }));
    // The packager's values for support and updates; each is logged as found
    // or missing, keys only by their start.
    QStringList deploymentReport;
    const Deployment deployment =
        Deployment::load(Deployment::filePath(QProcessEnvironment::systemEnvironment()), &deploymentReport);
    for (const QString &line : deploymentReport)
        Diagnostics::log(u"Deployment", line);
    const auto now = [] { return QDateTime::currentDateTimeUtc(); };
    QNetworkAccessManager hostedNetwork;
    UpdateManager updates(&hostedNetwork, deployment, QString::fromUtf8(BuildInfo::buildNumber),
                          QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                              + QStringLiteral("/ZorlaDaziv/updates"),
                          {}, now);
    // Bug reports: the anonymous sign-in (its refresh token in the Secret
    // Service) and the support function.
    AnonymousUserStore supportUser;
    FirebaseAuthManager supportAuth(&hostedNetwork, deployment, &supportUser, now);
    SupportEmailService supportEmail(&hostedNetwork, deployment, &supportAuth, now);
    std::unique_ptr<UpdatePresenter> updatePresenter;
    std::unique_ptr<DesktopAppearance> appearance;
    std::unique_ptr<TrayPopoverHost> tray;
    std::optional<DesktopShell> desktopShell;
    std::unique_ptr<DesktopViewerHost> viewerHost;
    AppDelegate delegate;
    std::unique_ptr<ProcessPickerLauncher> processPicker;
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        appearance = std::make_unique<DesktopAppearance>(AppearanceManager::shared(), QDBusConnection::sessionBus());
        ContentView::Actions actions;
        actions.quit = [&delegate] { delegate.quitApp(); };
        actions.runCommand = [&commandRunner](const Command &command) { commandRunner.runInTerminal(command); };
        actions.bulk = bulkActions(delegate);
        actions.openSettings = [&delegate, &appearance, &commandRunner, &updates, &supportEmail, &deployment] {
            SettingsContext context;
            context.state = delegate.dazivState();
            context.serviceManager = delegate.serviceManager();
            context.languages = &LanguageManager::shared();
            context.appearance = &AppearanceManager::shared();
            context.loginItem = &LoginItemManager::shared();
            context.updates = &updates;
            context.supportEmail = &supportEmail;
            context.supportAddress = deployment.supportEmail;
            context.revealFile = [](const QString &path) {
                FileReveal::reveal(path, QDBusConnection::sessionBus(), QCoreApplication::instance());
            };
            context.saveAll = [&delegate] { return delegate.saveAllConfig(); };
            context.runCommand = [&commandRunner](const Command &command) { commandRunner.runInTerminal(command); };
            context.ruleEngine = delegate.ruleEngine();
            context.remote = delegate.remoteSessionManager();
            context.playSound = [&delegate](const QString &name) {
                return delegate.runtime()->ruleActions()->playSound(name);
            };
            context.applyApiSettings = [&delegate] { delegate.apiServer()->applySettings(); };
            EffectiveAppearance *effective = &appearance->effective();
            context.reduceMotion = [effective] { return effective->reduceMotion(); };
            SettingsWindow::show(context);
        };
        actions.dashboard = dashboardActions(
            delegate,
            [&desktopShell](const QString &text) {
                if (desktopShell && desktopShell->ports().clipboard)
                    desktopShell->ports().clipboard->setText(text, ClipboardWriter::Content::plain);
            },
            [&tray] {
                if (tray)
                    tray->closePopover();
            },
            actions.openSettings);
        PickerContext picker;
        picker.state = delegate.dazivState();
        picker.languages = &LanguageManager::shared();
        picker.dock = &DockIconController::shared();
        picker.attach = [&delegate](const AttachedProcess &process) { delegate.runtime()->attachments()->attachProcess(process); };
        picker.detach = [&delegate](const QUuid &id) { delegate.runtime()->attachments()->detachProcess(id); };
        processPicker = std::make_unique<ProcessPickerLauncher>(picker);
        actions.openProcessPicker = [&processPicker] { processPicker->show(); };
        tray = std::make_unique<TrayPopoverHost>(*delegate.dazivState(), LanguageManager::shared(),
                                                 appearance->effective(), actions);
        desktopShell.emplace([&tray] { tray->closePopover(); });
        ShellPorts ports = desktopShell->ports();
        ports.statusItem = tray.get();
        delegate.installShell(ports);
        updatePresenter = std::make_unique<UpdatePresenter>(&updates, QString::fromUtf8(BuildInfo::version));
        QObject::connect(tray.get(), &TrayPopoverHost::popoverShown, &updates,
                         [&updates] { updates.triggerInteractiveBackgroundCheck(QStringLiteral("popover-open")); });
        viewerHost = std::make_unique<DesktopViewerHost>();
        delegate.remoteSessionManager()->setViewerHost(viewerHost.get());
    }
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate, &AppDelegate::showPopover);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);

    delegate.applicationDidFinishLaunching();
    updates.start();
    return app.exec();
}
