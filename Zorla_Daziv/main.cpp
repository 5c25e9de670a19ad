#include "app/AppDelegate.h"
#include "app/SingleInstance.h"
#include "platform/BuildInfo.h"
#include "platform/ConfigPaths.h"
#include "platform/Diagnostics.h"
#include "platform/UnixSignalWatcher.h"
#include "state/LanguageManager.h"

#include <QApplication>

#include <csignal>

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

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zorla Varuv"));
    QApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::version));
    QApplication::setQuitOnLastWindowClosed(false);

    Diagnostics::line(QStringLiteral("[App] === Zorla Varuv v%1 build %2 starting ===")
                          .arg(QLatin1String(BuildInfo::version), QLatin1String(BuildInfo::buildNumber)));

    // The stored language is in force before any localised text is made.
    LanguageManager::shared();

    // There is no hosted backend and no self-updater on Linux builds yet, so
    // neither is configured here.

    // Signals that arrive while launching are handled once the loop runs.
    UnixSignalWatcher signalWatcher({SIGTERM, SIGINT, SIGHUP});
    if (!signalWatcher.isValid())
        Diagnostics::line(QStringLiteral("[App] ❌ Cannot watch quit signals; a quit from the system will not save"));
    QObject::connect(&signalWatcher, &UnixSignalWatcher::signalReceived, &app, [](int) {
        // Quitting from the system asks nothing; the termination runs on aboutToQuit.
        QCoreApplication::exit(0);
    });

    SingleInstance instance(ConfigPaths::runtimeDirectory());
    switch (instance.claim()) {
    case SingleInstance::Claim::Primary:
        break;
    case SingleInstance::Claim::AlreadyRunning:
        if (instance.notifyRunningInstance())
            Diagnostics::line(QStringLiteral("[App] Already running; asked the running copy to show its popover"));
        else
            Diagnostics::line(QStringLiteral("[App] Already running; the running copy did not answer"));
        return 0;
    case SingleInstance::Claim::Failed:
        Diagnostics::line(QStringLiteral("[App] ❌ Cannot make sure only one copy runs error=%1").arg(instance.errorString()));
        return 1;
    }

    AppDelegate delegate;
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate, [] {
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            Diagnostics::line(QStringLiteral("[App] Asked to show the popover; running headless"));
        else
            Diagnostics::line(QStringLiteral("[App] Asked to show the popover"));
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &AppDelegate::applicationWillTerminate);

    delegate.applicationDidFinishLaunching();
    return app.exec();
}
