#include "app/AppDelegate.h"
#include "app/LoginItemManager.h"
#include "app/ServiceRuntime.h"
#include "commands/CommandRegistryService.h"
#include "entry/CommandLine.h"
#include "entry/DesktopFace.h"
#include "entry/HostedServices.h"
#include "entry/StartupFolders.h"
#include "l10n/LanguageManager.h"
#include "picker/ProcessPickerWindow.h"
#include "platform/BuildInfo.h"
#include "platform/ConfigPaths.h"
#include "platform/Diagnostics.h"
#include "platform/OrphanReaper.h"
#include "platform/ProgramEnvironment.h"
#include "platform/SingleInstance.h"
#include "platform/UnixSignalWatcher.h"
#include "runtime/DazivNotificationService.h"
#include "runtime/ServiceMark.h"

#include <QApplication>

#include <csignal>
#include <memory>

namespace {

// How long a launch waits for a running copy to end: its quit may stop
// services first, each within its grace.
constexpr int quitWaitMs = 120000;
// How long it waits for a copy that answered nothing to let go of the lock:
// one in its last moments, or an earlier version that showed itself.
constexpr int silentWaitMs = 10000;

// Whether this launch goes on as the one running copy; otherwise its exit
// status. A copy that is quitting is waited for, so that the launch is not
// lost with it, unless this launch is asked to quit meanwhile (`quitAsked`).
std::optional<int> claimTheOnlyCopy(SingleInstance &instance, const std::function<bool()> &quitAsked)
{
    SingleInstance::Claim claimed = instance.claim();
    if (claimed == SingleInstance::Claim::AlreadyRunning) {
        switch (instance.notifyRunningInstance()) {
        case SingleInstance::Answer::Shown:
            Diagnostics::log(u"App", QStringLiteral("Already running; asked the running copy to show its popover"));
            return 0;
        case SingleInstance::Answer::Quitting:
            Diagnostics::log(u"App", QStringLiteral("The running copy is quitting; starting once it has ended"));
            claimed = instance.claim(quitWaitMs, quitAsked);
            break;
        case SingleInstance::Answer::None:
            claimed = instance.claim(silentWaitMs, quitAsked);
            break;
        }
    }
    switch (claimed) {
    case SingleInstance::Claim::Primary:
        return std::nullopt;
    case SingleInstance::Claim::AlreadyRunning:
        Diagnostics::log(u"App", QStringLiteral("Already running; the running copy did not answer"));
        return 0;
    case SingleInstance::Claim::Failed:
        Diagnostics::log(u"App", QStringLiteral("❌ Cannot make sure only one copy runs error=%1").arg(instance.errorString()));
        return 1;
    case SingleInstance::Claim::GivenUp:
        Diagnostics::log(u"App", QStringLiteral("Asked to quit while waiting for the running copy to end; not starting"));
        return 0;
    }
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    Diagnostics::setUpStandardStreams();
    // A closed reader of our output (a pipe into `head`, a gone terminal) must
    // not kill the program on its next diagnostic line; writes just fail.
    // Children must get the default disposition back when they are spawned.
    std::signal(SIGPIPE, SIG_IGN);
    // Only the services' own start commands carry a service's mark.
    ServiceMark::clearInherited();
    // --help, --version and refused arguments end here: no display, no
    // running copy asked.
    if (const std::optional<int> status = CommandLine::handle(argc, argv))
        return *status;
    // The environment is set before any thread runs (ProgramEnvironment).
    // Without any display the program runs headless and keeps serving its API.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        ProgramEnvironment::set("QT_QPA_PLATFORM", "offscreen");
    // Under Wayland a client may neither place its own windows nor learn
    // where the tray icon is, so the popover could not open at the icon or
    // close on an outside click; XWayland can, where it runs.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && !qEnvironmentVariableIsEmpty("DISPLAY")
        && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        ProgramEnvironment::set("QT_QPA_PLATFORM", "xcb");
    // On X11 each frame is sent over the connection rather than through
    // shared memory: with shared memory a frame waits until the server has
    // read the last one (a round trip per frame of a pulsing badge), and a
    // server short of a core kept the API waiting with it. Read once, when
    // the connection is made; the services started later do not get it.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        ProgramEnvironment::setForThisProgramOnly("QT_XCB_NO_MITSHM", "1");

    // From here on no thread waits for the reader of our output (a file on
    // a busy disk, the journal): the lines go out from a thread of their
    // own, and what it holds is written when main() ends, a quit from the
    // system included.
    const Diagnostics::OutputThread outputThread;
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

    if (!signalWatcher.isValid())
        Diagnostics::log(u"App", QStringLiteral("❌ Cannot watch quit signals; a quit from the system will not save"));
    QObject::connect(&signalWatcher, &UnixSignalWatcher::signalReceived, &app, [](int) {
        // Quitting from the system asks nothing; the termination runs on aboutToQuit.
        QCoreApplication::exit(0);
    });

    const std::optional<QString> runtimeFolder = StartupFolders::prepare();
    if (!runtimeFolder)
        return 1;
    // One copy per configuration folder, by whatever path it is reached.
    SingleInstance instance(*runtimeFolder, ConfigPaths::configDirectory());
    if (const std::optional<int> status =
            claimTheOnlyCopy(instance, [&signalWatcher] { return signalWatcher.hasWaiting(); }))
        return *status;

    // The one owner of SIGCHLD and of the subreaper setting: from here on
    // the program adopts what its descendants leave behind (a server a
    // service's shell left, what a browser it opened started) and reaps it
    // once it ends.
    const OrphanReaper orphans;
    if (!orphans.adopts())
        Diagnostics::log(u"App", QStringLiteral("Cannot adopt the services' orphans; their processes are looked for "
                                                "among all processes"));

    // The launch-at-login switch, made at every start: an autostart entry an
    // earlier version wrote moves to the current name now, before any window
    // and headless too (a few small files).
    LoginItemManager loginItem(LoginItemManager::userEntry());
    // Declared before the delegate, which must not outlive them. Headless,
    // the delegate keeps its own stand-ins. The one poster of notifications:
    // the command runner, the services and the rules post through it.
    DazivNotificationService notifications;
    const CommandRegistryService commandRunner(
        CommandRegistryService::desktopDependencies([&notifications](const QString &title, const QString &body) {
            notifications.send(title, body, QStringLiteral("commands-terminal"));
        }));
    // Updates and bug reports, as far as the packager set them up.
    HostedServices hosted;
    // The desktop face outlives the delegate, which may use what it was
    // handed until it is gone; the process picker does not.
    std::unique_ptr<DesktopFace> face;
    AppDelegate delegate(notifications);
    std::unique_ptr<ProcessPickerLauncher> processPicker;
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        processPicker = std::make_unique<ProcessPickerLauncher>(DesktopFace::pickerContext(delegate));
        face = std::make_unique<DesktopFace>(DesktopFace::Parts{delegate, commandRunner, hosted, *processPicker, loginItem});
    }
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate, &AppDelegate::showPopover);
    // From the quit question on, a launch waits for the end instead of
    // asking for a popover that goes with the quit.
    instance.setQuitting([&delegate] { return delegate.runtime()->isQuitting(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);

    delegate.applicationDidFinishLaunching();
    hosted.updates().start();
    return app.exec();
}
