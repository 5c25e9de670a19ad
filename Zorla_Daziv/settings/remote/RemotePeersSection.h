#pragma once

#include "remote/RemotePeer.h"

#include <QHash>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;
class RemoteSessionManager;

// The Connect tab's list of peers: every peer the remote manager knows, one
// row each with forget login, pin, connect, hand-off to the desktop's VNC
// viewer; the hint and its legend above. Whether a peer has a stored login
// is asked of the keyring from the items' attributes only, once per peer,
// and asked again when a login of it is saved, forgotten or refused.
class RemotePeersSection : public QWidget
{
    Q_OBJECT
public:
    // `askCredentials` opens the credentials sheet for a peer with no stored login.
    RemotePeersSection(RemoteSessionManager &manager, std::function<void(const RemotePeer &)> askCredentials,
                       QWidget *parent = nullptr);

    void connectPeer(const RemotePeer &peer);
    void openInNativeViewer(const RemotePeer &peer);
    void forgetSavedPassword(const RemotePeer &peer);
    void setPinned(const RemotePeer &peer, bool pinned);
    // The key of the diagnosis in progress: every row's Diagnose button is
    // off while one runs, and the row that started it shows it busy.
    void setDiagnosingKey(const std::optional<QString> &key);

    // Asks the keyring again whether the peer has a stored login.
    void refreshStoredLogin(const RemotePeer &peer);

    // What the rows show, for tests: none while the keyring has not answered.
    std::optional<bool> hasStoredLogin(const QUuid &peerId) const;
    QWidget *row(const QUuid &peerId) const;

Q_SIGNALS:
    // A hand-off finished: whether a viewer was started.
    void handedOff(bool opened);
    void diagnoseRequested(const RemotePeer &peer);

private:
    void rebuild();
    QWidget *makeRow(const RemotePeer &peer, bool last);

    RemoteSessionManager &m_manager;
    std::function<void(const RemotePeer &)> m_askCredentials;
    QVBoxLayout *m_rows;
    QHash<QUuid, bool> m_storedLogin;
    QSet<QUuid> m_asking;
    QHash<QUuid, QWidget *> m_rowOf;
    std::optional<QString> m_diagnosingKey;
};
