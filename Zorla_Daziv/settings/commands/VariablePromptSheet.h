#pragma once

#include "state/Command.h"

#include <QDialog>
#include <QHash>

#include <functional>

class QLineEdit;
class QPushButton;

// Asks for the value of each variable of a command before it runs: one
// field per variable, Run enabled once every field holds something. Run
// hands the text with the values put in (one pass, values as typed) to
// `onRun` and closes; Cancel closes. 380 wide, modal to its window. Return
// in a field does what Run does: nothing until every field holds something.
class VariablePromptSheet : public QDialog
{
    Q_OBJECT
public:
    VariablePromptSheet(const Command &command, std::function<void(const QString &finishedText)> onRun,
                        QWidget *parent = nullptr);

    const Command &command() const { return m_command; }
    const QStringList &variables() const { return m_variables; }
    QString value(const QString &name) const { return m_values.value(name); }
    void setValue(const QString &name, const QString &text);
    // Runs when every variable has a value; otherwise does nothing.
    void run();

    QLineEdit *field(const QString &name) const { return m_fields.value(name); }
    QPushButton *runButton() const { return m_run; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    bool complete() const;

    Command m_command;
    std::function<void(const QString &)> m_onRun;
    QStringList m_variables;
    QHash<QString, QString> m_values;
    QHash<QString, QLineEdit *> m_fields;
    QPushButton *m_cancel;
    QPushButton *m_run;
};
