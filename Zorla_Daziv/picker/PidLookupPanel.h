#pragma once

#include "picker/PickerContext.h"

#include <QSet>
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class ProcessListView;

// The picker's PID tab: finds one running process by its id, also one the
// lists leave out, and shows it as a row with its attach switch, or a line
// saying nothing was found. One lookup at a time: Return and the button do
// nothing while one runs, so an older answer never replaces a newer one.
class PidLookupPanel : public QWidget
{
    Q_OBJECT
public:
    PidLookupPanel(PickerContext::ProcessLookup lookup, qint32 ownPid, QWidget *parent = nullptr);

    void lookupPID();
    void applyLookupResult(const std::optional<AttachedProcess> &process);
    void setAttachedPids(const QSet<qint32> &pids);

    bool isLookingUp() const { return m_lookingUp; }
    bool hasError() const { return m_error; }
    const std::optional<AttachedProcess> &result() const { return m_result; }

    QLineEdit *field() const { return m_field; }
    QPushButton *lookupButton() const { return m_button; }
    QLabel *notFoundLabel() const { return m_notFoundText; }
    QWidget *notFoundRow() const { return m_notFound; }
    ProcessListView *resultView() const { return m_resultView; }

Q_SIGNALS:
    void attachRequested(const AttachedProcess &process, bool attach);

private:
    void showState();

    PickerContext::ProcessLookup m_lookup;
    QLineEdit *m_field;
    QPushButton *m_button;
    QProgressBar *m_busy;
    QWidget *m_notFound;
    QLabel *m_notFoundText;
    ProcessListView *m_resultView;
    std::optional<AttachedProcess> m_result;
    QString m_lookedUpText;
    bool m_error = false;
    bool m_lookingUp = false;
};
