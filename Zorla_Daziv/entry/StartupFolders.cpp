/*
 * Checks the folders in a fixed order and returns the runtime folder's path. The configuration
 * folder must resolve and be usable, and then its stale save temporaries are removed. Next comes
 * the state folder, if it has a path, and last the runtime folder. The first failure logs its
 * error and ends the call with nothing, so later folders are never touched.
 */
#include "entry/StartupFolders.h"

#include "platform/AtomicFile.h"
#include "platform/ConfigPaths.h"
#include "platform/Diagnostics.h"

#include <QStringList>

std::optional<QString> StartupFolders::prepare()
{
    // Without a home there is nowhere safe to keep the configuration.
    if (ConfigPaths::configDirectory().isEmpty()) {
        Diagnostics::log(u"App", QStringLiteral("❌ No configuration folder error=%1").arg(ConfigPaths::configDirectoryError()));
        return std::nullopt;
    }

    QString folderError;
    // The folder is made ready before the cleanup below, which walks it.
    if (!ConfigPaths::ensureConfigDirectory(&folderError)) {
        Diagnostics::log(u"App", QStringLiteral("❌ Cannot use the configuration folder error=%1").arg(folderError));
        return std::nullopt;
    }
    // A save killed halfway leaves its temporary beside the file.
    AtomicFile::removeStaleTemporaries(ConfigPaths::configDirectory(),
                                       {QStringLiteral("services.json"), QStringLiteral("profiles.json"),
                                        QStringLiteral("commands.json"), QStringLiteral("stream-rules.json"),
                                        QStringLiteral("process-filter-rules.json"), QStringLiteral("settings.ini"),
                                        QStringLiteral("remote-peers.json"), QStringLiteral("api-token")},
                                       u"App");
    // The output of services is written there: never through a link.
    if (!ConfigPaths::stateDirectory().isEmpty() && !ConfigPaths::ensureStateDirectory(&folderError)) {
        // A state folder with no path is not checked at all; only one that has a path but cannot
        // be made ready stops startup.
        Diagnostics::log(u"App", QStringLiteral("❌ Cannot use the state folder error=%1").arg(folderError));
        return std::nullopt;
    }
    // This call reports failure as an empty path, not as a false return like the ensure calls.
    const QString runtimeFolder = ConfigPaths::runtimeDirectory(&folderError);
    if (runtimeFolder.isEmpty()) {
        Diagnostics::log(u"App", QStringLiteral("❌ Cannot use the runtime folder error=%1").arg(folderError));
        return std::nullopt;
    }
    return runtimeFolder;
}
