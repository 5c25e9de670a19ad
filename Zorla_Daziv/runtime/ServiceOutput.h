#pragma once

#include "runtime/OutputLineSplitter.h"
#include "state/ServiceConfig.h"

#include <QList>
#include <QObject>

#include <functional>

class ChildProcess;
class QTimer;

// Reads a started service's output line by line and answers its prompts: each
// line goes to the handler, and every enabled automatic response whose trigger
// the line holds (letter case aside) is written to the child's input and
// reported as "[auto-response] sent: <response>". Text that ends without a
// line break (a prompt) is handed out once the output has paused briefly.
class ServiceOutput : public QObject
{
    Q_OBJECT
public:
    using LineHandler = std::function<void(const QString &line)>;

    // Lives as a child of `child`. `responses` are the enabled ones, in order.
    ServiceOutput(ChildProcess *child, LineHandler onLine, QList<AutoResponse> responses, int fragmentPauseMs);

    static bool triggers(const AutoResponse &response, const QString &lowerLine);

private:
    void take(const QByteArray &bytes);
    void handle(const QString &line);

    ChildProcess *m_child;
    LineHandler m_onLine;
    QList<AutoResponse> m_responses;
    OutputLineSplitter m_splitter;
    QTimer *m_fragmentTimer;
};
