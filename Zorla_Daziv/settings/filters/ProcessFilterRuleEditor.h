#pragma once

#include "state/AttachedProcess.h"
#include "state/ProcessFilterRule.h"

#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SegmentedPicker;
class SettingsField;
class SettingsLabel;

// The form of one process filter rule: name, type, pattern (or the
// DerivedData help), the Test button with the count and the first ten
// matches, Cancel and Save. It stores nothing: every edit is sent as the
// whole draft, and Save, Cancel and Test are the pane's.
class ProcessFilterRuleEditor : public QWidget
{
    Q_OBJECT
public:
    explicit ProcessFilterRuleEditor(const ProcessFilterRule &draft, QWidget *parent = nullptr);

    const ProcessFilterRule &draft() const { return m_draft; }
    void setTesting(bool testing);
    // None hides the count and the matches.
    void setTestResults(const std::optional<QList<AttachedProcess>> &results);
    // A Test that could not run: the reason shows in the count's place
    // until the next results.
    void setTestProblem(const QString &problem);

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *patternField() const { return m_pattern; }
    SegmentedPicker *typePicker() const { return m_type; }
    QPushButton *testButton() const { return m_test; }
    QPushButton *saveButton() const { return m_save; }
    QLabel *countLabel() const { return m_count; }
    // The rows shown in the results box ("PID 12  name"), and the last line.
    QStringList shownResults() const;

Q_SIGNALS:
    void draftChanged(const ProcessFilterRule &draft);
    void saveRequested();
    void cancelRequested();
    void testRequested();

private:
    void follow();
    void showResults();

    ProcessFilterRule m_draft;
    bool m_testing = false;
    std::optional<QList<AttachedProcess>> m_results;
    QString m_problem;
    QLineEdit *m_name = nullptr;
    SegmentedPicker *m_type = nullptr;
    SettingsField *m_patternField = nullptr;
    QLineEdit *m_pattern = nullptr;
    SettingsLabel *m_help = nullptr;
    QPushButton *m_test = nullptr;
    QLabel *m_count = nullptr;
    QWidget *m_box = nullptr;
    QVBoxLayout *m_boxRows = nullptr;
    QPushButton *m_save = nullptr;
};
