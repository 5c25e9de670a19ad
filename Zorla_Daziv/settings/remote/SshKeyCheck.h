#pragma once

#include "remote/RemoteOptimization.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

// Whether the remote computer takes this user's SSH key without a password:
// a remote "uname -s" over ssh in batch mode, which also tells the remote's
// system. It knows the host and user the
// fields hold now; a check that is still running when they change is
// ended (its ssh with it), so a slow answer for an old host never shows for
// the new one and no ssh is left waiting on it. A host or user
// that fails the ssh checks is never dialled. Ends with its owner.
//
// An edit is checked only once typing pauses: every dial of a host that ssh
// has not seen records its key as known, so the half-typed names on the way
// to the real one ("1", "19", "192.1") must not be dialled.
class SshKeyCheck : public QObject
{
    Q_OBJECT
public:
    enum class State { unknown, checking, verified, missing };

    explicit SshKeyCheck(RemoteOptimization runner, QObject *parent = nullptr);

    State state() const { return m_state; }
    // The remote's system as "uname -s" names it ("Darwin", "Linux"); empty
    // until a check of the fields now held has verified the key.
    QString remoteSystem() const { return m_system; }
    // The display scripts need macOS: false only when the remote is known
    // to run something else.
    bool remoteCanBeOptimized() const { return m_system.isEmpty() || RemoteOptimization::canBeOptimized(m_system); }

    // The fields now hold these (trimmed): the last result is forgotten and
    // they are checked once no other edit follows within the settle time.
    void fieldsChanged(const QString &host, const QString &user);
    // Checks the host and user the fields hold (trimmed) unless a check of
    // them runs or their key is already verified; empty or unusable values
    // give unknown.
    void check(const QString &host, const QString &user);

Q_SIGNALS:
    void stateChanged(SshKeyCheck::State state);

private:
    static QString systemName(const QString &unameOutput);
    void setState(State state);
    void endRunningCheck();

    RemoteOptimization m_runner;
    QString m_host;
    QString m_user;
    State m_state = State::unknown;
    QString m_system;
    QTimer m_settle;
    QPointer<QObject> m_running; // the running check's ssh goes with it
};
