#pragma once

#include "state/Command.h"

#include <QWidget>

#include <functional>

class PillButton;
class QHBoxLayout;
class ToneLabel;
class WrappedText;

// One command of the popover's list: its name, tags and play button, the
// shell text on up to two lines and the description. The play button runs
// the row's own copy of the command exactly as stored; its accessible name
// is the command's name.
class CommandPopoverRow : public QWidget
{
    Q_OBJECT
public:
    CommandPopoverRow(const Command &command, std::function<void(const Command &)> run, QWidget *parent = nullptr);

    const Command &command() const { return m_command; }
    void setCommand(const Command &command);
    PillButton *playButton() const { return m_play; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Command m_command;
    std::function<void(const Command &)> m_run;
    ToneLabel *m_name;
    QHBoxLayout *m_tags;
    PillButton *m_play;
    WrappedText *m_text;
    WrappedText *m_description;
};
