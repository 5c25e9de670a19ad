#pragma once

#include "rules/StreamRuleActivity.h"

#include <QList>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QWidget>

#include <chrono>

class QAbstractButton;
class QLabel;
class QListView;
class QStackedWidget;
class SandboxActivityModel;
class StreamRuleEngine;

// The engine's activity log, live: a list with one tinted row per entry,
// oldest at the top, following the newest entry as it arrives (unless the
// keyboard is in the list) and telling a screen reader of each new row once;
// the rules an event of the user's own matched, or that none did, are told
// where the focus is. The user's own rows stay listed however much a running
// service adds. Copy puts the list on the clipboard as text, Clear empties
// it for every observer.
class SandboxActivityPanel : public QWidget
{
    Q_OBJECT
public:
    // `engine` may be null: the panel then stays empty.
    SandboxActivityPanel(StreamRuleEngine *engine, QWidget *parent = nullptr);

    // While set, the entries that arrive answer what the user sent from the
    // sandbox; the others come from running services and are only listed.
    void setUserSending(bool sending);
    // A single event of the user's own went: what it matched is told, and
    // so is a match of none.
    void userEventSent();

    void copyActivity();
    void clearActivity();
    // How long Copy reads "Copied" (1.5 s).
    void setCopiedFlashDuration(std::chrono::milliseconds duration) { m_flash = duration; }

    QListView *list() const { return m_list; }
    // New rows told to a screen reader in one turn of the event loop at most.
    static constexpr int maxAnnounced = 20;

private:
    void rowsArrived(const QModelIndex &parent, int first, int last);
    void announceArrived();
    void tellMatches(const QList<QPersistentModelIndex> &arrived, bool evenNone);
    void refreshHeader();
    void refreshControls();
    void setCopied(bool copied);

    StreamRuleEngine *m_engine;
    QLabel *m_count;
    QAbstractButton *m_copy;
    QAbstractButton *m_clear;
    QStackedWidget *m_pages;
    SandboxActivityModel *m_model;
    QListView *m_list;
    QList<QPersistentModelIndex> m_arrived;
    QList<QPersistentModelIndex> m_answers;
    bool m_tellNone = false;
    QTimer m_announce;
    bool m_follow = false;
    std::chrono::milliseconds m_flash{1500};
};
