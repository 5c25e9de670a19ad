#pragma once

#include "network/DiagnosticReport.h"
#include "network/NetworkDiagnostics.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

// The content of the diagnose window: heading, a running row or the last
// report (verdict card, one row per probe, the probed address) and the
// rerun and close buttons.
class DiagnoseView : public QWidget
{
    Q_OBJECT
public:
    // Starts a diagnosis; `done` runs on `context`'s thread unless it is gone.
    using Runner = NetworkDiagnostics::Runner;

    DiagnoseView(QString host, quint16 port, std::optional<QString> bonjourName, const QString &displayName,
                 Runner runner, std::function<void()> onClose, QWidget *parent = nullptr);

    // Starts (or restarts) the diagnosis: the last report goes at once.
    void run();

    bool isRunning() const { return m_running; }
    const std::optional<DiagnosticReport> &report() const { return m_report; }

private:
    void rebuild();
    void showReport(const DiagnosticReport &report);

    QString m_host;
    quint16 m_port;
    std::optional<QString> m_bonjourName;
    Runner m_runner;
    std::optional<DiagnosticReport> m_report;
    bool m_running = false;
    quint64 m_generation = 0;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
    QPushButton *m_rerun = nullptr;
};
