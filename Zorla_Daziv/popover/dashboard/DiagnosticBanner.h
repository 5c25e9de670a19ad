#pragma once

#include "state/DiagnosticResult.h"

#include <QWidget>

#include <functional>

class PillButton;
class QVBoxLayout;
class WrappedText;

// One failure diagnosis inside a service's card: its severity, summary and
// suggested fix, the log lines it rests on (folded until asked for, then one
// read-only text the keyboard reaches), and retry, apply-fix and copy
// buttons. What they do is the owner's; the banner changes nothing itself.
// While a fix of the service is under way, Apply Fix stays in the Tab chain
// but cannot act, and says why (InertControl).
class DiagnosticBanner : public QWidget
{
    Q_OBJECT
public:
    // The most log lines, wrapped ones counted, the unfolded text shows
    // before it scrolls.
    static constexpr int mostLogLines = 12;

    struct Actions {
        std::function<void()> onDismiss;
        std::function<void(const QString &command)> onApplyFix;
        std::function<void()> onRetry; // empty: no retry button
        std::function<void(const QString &text)> copyText;
    };

    DiagnosticBanner(const DiagnosticResult &diagnostic, Actions actions, QWidget *parent = nullptr);

    // What the banner says, as one sentence for a screen reader: what
    // happened and the suggested fix, the title only where the summary does
    // not say what happened itself, and what happened said once.
    static QString sentence(const DiagnosticResult &diagnostic);

    const DiagnosticResult &diagnostic() const { return m_diagnostic; }
    void setLogsExpanded(bool expanded);
    // `name`: what the fix under way does (ServiceStatus::fixName).
    void setFixUnderWay(bool underWay, const QString &name);

    PillButton *logToggle() const { return m_logToggle; }
    QWidget *logList() const { return m_logList; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildLogList();
    QWidget *buildActionRow();
    void updateToggle();

    DiagnosticResult m_diagnostic;
    Actions m_actions;
    bool m_logsExpanded = false;
    PillButton *m_logToggle = nullptr;
    PillButton *m_applyFix = nullptr;
    QWidget *m_logList = nullptr;
};
