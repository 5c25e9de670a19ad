#pragma once

#include <QList>
#include <QUuid>
#include <QWidget>

#include <optional>

class LogStore;
class LevelRow;
class MessageRow;
class OverviewCell;
class QLabel;
class QPushButton;
class QStackedLayout;
class QTimer;
class RateChart;
class SubsystemRow;
class ToneLabel;

// The running statistics of one log source beside the log list: overview,
// levels, loudest subsystems (with a mute switch each), recurring messages
// (a click narrows the log list to one group: see fingerprintPicked)
// and the rate of the last minutes. Every figure comes from the store's
// LogAnalytics at each redraw. A busy log asks for a redraw per line; they
// are gathered into one redraw per `redrawDelayMs`.
class LogStatsPanel : public QWidget
{
    Q_OBJECT
public:
    static constexpr int panelWidth = 280;
    static constexpr int redrawDelayMs = 100;
    static constexpr int shownSubsystems = 10;
    static constexpr int shownMessages = 15;

    LogStatsPanel(LogStore &logs, std::optional<QUuid> serviceId, QWidget *parent = nullptr);

    void setServiceId(const std::optional<QUuid> &serviceId);
    const std::optional<QString> &selectedFingerprint() const { return m_selectedFingerprint; }

    // Redraws from the current figures now.
    void refresh();
    // How many redraws ran; for tests of the gathering.
    int redrawCount() const { return m_redraws; }

Q_SIGNALS:
    // The message group the user picked, or "" when the pick was taken back;
    // the logs page that owns the panel filters its list by it.
    void fingerprintPicked(const QString &fingerprint);

private:
    QWidget *buildSections();
    QWidget *section(const QString &titleKey, QWidget *parent, QWidget *titleRow = nullptr);
    void toggleSilenced(const QString &subsystem);
    void pick(const QString &fingerprint);
    void clearPick();

    LogStore &m_logs;
    std::optional<QUuid> m_serviceId;
    std::optional<QString> m_selectedFingerprint;
    int m_redraws = 0;

    QTimer *m_redrawTimer;
    QStackedLayout *m_stack = nullptr;
    QLabel *m_placeholderText = nullptr;
    QList<OverviewCell *> m_cells;
    QList<LevelRow *> m_levelRows;
    QList<SubsystemRow *> m_subsystemRows;
    ToneLabel *m_moreSubsystems = nullptr;
    QPushButton *m_clearPick = nullptr;
    QList<MessageRow *> m_messageRows;
    RateChart *m_chart = nullptr;
    ToneLabel *m_collecting = nullptr;
};
