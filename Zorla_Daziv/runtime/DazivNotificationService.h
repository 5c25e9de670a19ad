#pragma once

#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <functional>

// The program's one poster of desktop notifications: a service started, a
// service failed to start, the rules' notifications, the rule sandbox's test
// and the command runner's failures. Made once and handed to whoever posts.
//
// At creation it asks the server for its capabilities, once, and writes one
// line when no server answers. Posting never reports to its caller; the
// outcome is written to standard output as "[Notifications] …". Nothing here
// checks a setting before posting: that is the caller's decision.
class DazivNotificationService : public QObject
{
    Q_OBJECT
public:
    // Whether a notification server answered the last question.
    enum class Server { notAsked, answers, absent };

    // `connection`: the session bus unless a test hands in a private one.
    explicit DazivNotificationService(QDBusConnection connection = QDBusConnection::sessionBus(),
                                      QObject *parent = nullptr);

    // The one way a notification goes out. Callable from any thread; the post
    // itself is made on this object's thread. `answered` runs there once the
    // server answered the post (or it failed).
    void send(const QString &title, const QString &body, const QString &identifier,
              std::function<void()> answered = {});
    void notifyServiceStarted(const QString &name);
    void notifyServiceCrashed(const QString &name);
    void notifyDiagnosis(const QString &name, const QString &body);

    // Closes every notification this program posted that is still shown.
    void closeAllPosted();

    Server server() const { return m_server; }
    // Asks the server again (the rule sandbox's recheck) and hands `done` the
    // answer, also kept as server(). Writes nothing.
    void recheckServer(std::function<void(Server)> done);

private:
    DesktopNotifications m_center;
    Server m_server = Server::notAsked;
};
