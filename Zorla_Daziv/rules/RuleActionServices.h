#pragma once

#include <QHash>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <optional>

// What the rule actions need of the rest of the program. Every call is made
// on the main thread and returns at once; long work runs elsewhere.
class RuleActionServices
{
public:
    virtual ~RuleActionServices() = default;

    // The asks a service has had (each start, stop, restart and fix asked of
    // it, by anyone): how many, and whether the last one asked it to stop
    // and that stop is still under way (what it ends may still print).
    struct Asks {
        quint64 count = 0;
        bool stopping = false;
    };
    virtual Asks asks(const QUuid &serviceId) const = 0;
    // A rule's restart or stop is an ask of the service like any other,
    // made when the service had had `count` asks: once another has come
    // since, the last ask wins and this one is not carried out (false).
    virtual bool restartService(const QUuid &serviceId, quint64 count) = 0;
    virtual bool stopService(const QUuid &serviceId, quint64 count) = 0;
    // Frees a port on this machine for the service, sparing what freeing it
    // for the service's own start would spare (another service's process,
    // another user's); the kill runs off the main thread. `whenListenerSpared`
    // runs, on the main thread, when such a holder was not signalled.
    virtual void killPort(const QUuid &serviceId, quint16 port, std::function<void()> whenListenerSpared) = 0;
    // The rule form of notification: titled from the service's name and
    // replacing the previous one of that service.
    virtual void notifyDiagnosis(const QString &serviceName, const QString &body) = 0;

    struct CommandLaunch {
        QString shellText;                   // run with the user's shell and "-c"
        QHash<QString, QString> environment; // added to the program's own
        QString workingDirectory;            // "~" already expanded
    };
    // Starts the command and does not wait for it; the error's description
    // when it could not be started.
    virtual std::optional<QString> launchCommand(const CommandLaunch &launch) = 0;

    // Only ever called with http or https URLs.
    virtual void openUrl(const QUrl &url) = 0;
    virtual void copyToClipboard(const QString &text) = 0;
    // False when no sound of that name exists; the sound plays on its own.
    virtual bool playSound(const QString &name) = 0;
};
