#pragma once

#include "app/ShellPorts.h"

#include <QList>
#include <QStringList>

// The desktop's side of the shell for tests: answers as scripted and
// records what it was asked and given.
class ScriptedShell final : public StatusItemHost, public UserPrompter, public ClipboardWriter
{
public:
    void setUp() override { ++setUpCalls; }
    void showPopover() override { ++popoverRequests; }
    QuitAnswer askBeforeQuit(qint64 activeServices) override
    {
        quitQuestions.append(activeServices);
        return quitAnswer;
    }
    void setText(const QString &text, Content content) override
    {
        clipboard.append(text);
        clipboardContents.append(content);
    }

    ShellPorts ports() { return {this, this, this}; }

    QuitAnswer quitAnswer = QuitAnswer::cancel;
    int setUpCalls = 0;
    int popoverRequests = 0;
    QList<qint64> quitQuestions;
    QStringList clipboard;
    QList<Content> clipboardContents;
};
