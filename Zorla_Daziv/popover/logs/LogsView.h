#pragma once

#include "state/LogEntry.h"

#include <QWidget>

#include <functional>
#include <optional>

class DazivState;
class PopoverViewState;
class LogListModel;
class LogStatsPanel;
class MiniSwitch;
class PillButton;
class SymbolButton;
class QHBoxLayout;
class ShadedListView;
class QListView;
class QTimer;
class ToneLabel;

// The logs page: the store's log lines of all sources or one, narrowed by
// level and by a message group picked in the statistics panel, following the
// newest line (while the focus is in the list, only as far as its current
// row stays in sight); copy, export to the Downloads folder, clear, and the
// statistics panel beside the list while the popover is widened.
//
// The level, the group, auto-scroll and the footer's status text belong to
// the page and start afresh each time it is built; the source and the
// widening belong to the store.
class LogsView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int defaultMessageMs = 3000;

    LogsView(DazivState &state, PopoverViewState &view, std::function<void()> onBack, QWidget *parent = nullptr);

    // What the page shows, for the host and tests.
    LogListModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    LogStatsPanel *statsPanel() const { return m_panel; }
    // What the list says while it shows no line; empty while it shows some.
    QString emptyListText() const;
    std::optional<LogLevel> selectedLevel() const { return m_level; }
    QString fingerprintFilter() const;
    // The footer's status text; empty while none shows.
    QString exportedMessage() const;
    QString lineCountText() const;
    QString selectedSourceName() const;

    void setSelectedLevel(std::optional<LogLevel> level);
    void setAutoScroll(bool on);
    void copyLogs();
    void exportLogs();
    void clearSelectedLogs();
    // How long a status text stays; tests shorten it.
    void setMessageDuration(int ms) { m_messageMs = ms; }

    // The display name of an attached process: the project of a build
    // product's path, else its name after the last "/".
    static QString displayName(const QString &name, const QString &command);

private:
    QWidget *buildSourceRow();
    QWidget *buildLevelRow();
    QWidget *buildFooter();
    void fillSourceMenu();
    void refreshSource();
    void refreshLevelChips();
    void setFingerprintFilter(const QString &fingerprint);
    void followExpansion();
    void countChanged();
    bool currentRowShown() const;
    void refreshEmptyText();
    void showMessage(const QString &text);

    DazivState &m_state;
    PopoverViewState &m_view;
    LogListModel *m_model;
    std::optional<LogLevel> m_level;
    bool m_autoScroll = true;
    int m_messageMs = defaultMessageMs;
    int m_shownCount = 0;
    bool m_currentRowShown = false; // as this turn's lines came or went, with the focus in the list

    QTimer *m_countTimer;
    SymbolButton *m_showStats = nullptr;
    SymbolButton *m_hideStats = nullptr;
    PillButton *m_source = nullptr;
    PillButton *m_fingerprintChip = nullptr;
    QList<PillButton *> m_levelChips;
    MiniSwitch *m_autoScrollSwitch = nullptr;
    QListView *m_list = nullptr;
    ShadedListView *m_shadedList = nullptr;
    QHBoxLayout *m_listArea = nullptr;
    QWidget *m_panelDivider = nullptr;
    LogStatsPanel *m_panel = nullptr;
    ToneLabel *m_count = nullptr;
    ToneLabel *m_message = nullptr;
};
