#pragma once

#include "widgets/TintedBox.h"

class QAbstractButton;
class SettingsLabel;

// How to install the SSH key on the remote computer: a short explanation,
// the ssh-copy-id line for the host and user in the fields and a button
// that copies it. The line is made only of values that pass the ssh checks,
// quoted for a shell; anything else shows as a placeholder.
class SshSetupHelp : public TintedBox
{
    Q_OBJECT
public:
    struct Command {
        QString text;
        bool example = false; // holds a placeholder
    };
    // From the trimmed host and user.
    static Command command(const QString &host, const QString &user);

    explicit SshSetupHelp(QWidget *parent = nullptr);

    void setFields(const QString &host, const QString &user);
    QString commandText() const;
    bool showsExampleHint() const;
    QAbstractButton *copyButton() const { return m_copy; }

private:
    SettingsLabel *m_command;
    QAbstractButton *m_copy;
    SettingsLabel *m_exampleHint;
};
