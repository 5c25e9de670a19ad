#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>

// One question to the desktop's file chooser (the FileChooser portal on the
// session bus): a folder or a file, in the desktop's own dialog. Everything
// is asynchronous. After open(), exactly one of chosen(), cancelled() and
// unavailable() follows: unavailable() when there is no portal, it refuses,
// it does not take the question within the reply timeout, it goes away
// before answering, or it answers with no local path; the caller then asks
// in a dialog of its own.
class PortalFileChooser : public QObject
{
    Q_OBJECT
public:
    struct NameFilter {
        QString name;
        QStringList patterns; // globs, "*.log"
    };
    struct Request {
        QString parentWindow; // "x11:<hex id>", empty when not known
        QString title;
        QString currentFolder; // empty: the portal's choice
        bool directory = false;
        QList<NameFilter> filters;
    };

    explicit PortalFileChooser(const QDBusConnection &bus, QObject *parent = nullptr);
    // An open question is withdrawn: the portal closes its dialog.
    ~PortalFileChooser() override;

    // How long the portal may take to accept the question (not the user to
    // answer it; that may take as long as it takes).
    void setReplyTimeout(std::chrono::milliseconds timeout) { m_replyTimeout = timeout; }

    // Asks once.
    void open(const Request &request);

Q_SIGNALS:
    void chosen(const QString &path);
    void cancelled();
    void unavailable(const QString &reason);

private Q_SLOTS:
    void response(uint code, const QVariantMap &results);
    void portalGone();

private:
    void follow(const QString &handle);
    void unfollow();
    void finish();
    void fail(const QString &reason);

    QDBusConnection m_bus;
    std::chrono::milliseconds m_replyTimeout{5000};
    QString m_handle;
    bool m_open = false;
};
