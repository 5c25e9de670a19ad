#include "platform/BuildInfo.h"
#include "platform/Diagnostics.h"
#include "platform/UnixSignalWatcher.h"

#include <QApplication>

#include <csignal>

int main(int argc, char *argv[])
{
    Diagnostics::setUpStandardStreams();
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

    UnixSignalWatcher signalWatcher({SIGTERM, SIGINT, SIGHUP});
    QObject::connect(&signalWatcher, &UnixSignalWatcher::signalReceived, &app, [](int) {
        QCoreApplication::exit(0);
    });

    return app.exec();
}
