#pragma once

#include "popover/dashboard/DashboardActions.h"
#include "remote/RemotePeer.h"

#include <QAbstractButton>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>

class HoverFade;
class PeerActionButton;
class ToneLabel;

// A pinned VNC peer on the dashboard: its name and address, and, while the
// pointer is over the row or a button has the focus, connect, hand-off to
// the desktop's VNC viewer and diagnose. Its context menu unpins it. The
// peer's name is shown as plain text.
class RemotePeerRow : public QWidget
{
    Q_OBJECT
public:
    RemotePeerRow(const RemotePeer &peer, const DashboardActions &actions, std::function<bool()> reduceMotion,
                  QWidget *parent = nullptr);

    const RemotePeer &peer() const { return m_peer; }
    void setPeer(const RemotePeer &peer);
    bool isAddressable() const { return m_peer.hostname.has_value() && m_peer.port.has_value(); }
    // Without a handler for vnc:// the hand-off button is off and says why.
    void setHandOffAvailable(bool available);
    qreal buttonsOpacity() const;

    void connectToPeer();
    void openInViewer();
    void diagnose();
    void unpin();

    QList<PeerActionButton *> buttons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void openMenu(const QPoint &at);
    void applyPeer();
    void closePopover() const;

    RemotePeer m_peer;
    const DashboardActions &m_actions;
    HoverFade *m_fade;
    bool m_handOffAvailable = true;
    QWidget *m_icon = nullptr;
    QWidget *m_dot = nullptr;
    ToneLabel *m_name = nullptr;
    ToneLabel *m_address = nullptr;
    QList<PeerActionButton *> m_buttons;
    QPointer<QMenu> m_menu;
};

// A 22 × 22 symbol button of a peer row, drawn at the row's hover opacity
// (fully while it has the focus, so the keyboard finds it).
class PeerActionButton : public QAbstractButton
{
    Q_OBJECT
public:
    PeerActionButton(const QString &symbol, const QString &help, std::function<qreal()> opacity, QWidget *parent);

    QSize sizeHint() const override { return {22, 22}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    std::function<qreal()> m_opacity;
};
