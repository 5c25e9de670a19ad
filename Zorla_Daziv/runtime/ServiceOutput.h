#pragma once

#include "runtime/OutputLineSplitter.h"
#include "state/ServiceConfig.h"

#include <QList>
#include <QObject>

#include <functional>

class QTimer;

// Reads a started service's output line by line and answers its prompts: each
// line goes to the handler, and every enabled automatic response whose trigger
// the line holds (letter case aside) is written to the service's input and
// reported as "[auto-response] sent: <response>". Text that ends without a
// line break (a prompt) is handed out once the output has paused briefly.
class ServiceOutput : public QObject
{
    Q_OBJECT
public:
    using LineHandler = std::function<void(const QString &line)>;
    using InputWriter = std::function<void(const QByteArray &bytes)>;

    // `responses` are the enabled ones, in order; `writeInput` sends to the
    // service's input (absent: the service's input is not ours).
    ServiceOutput(LineHandler onLine, QList<AutoResponse> responses, int fragmentPauseMs, InputWriter writeInput,
                  QObject *parent = nullptr);

    static bool triggers(const AutoResponse &response, const QString &lowerLine);

    void take(const QByteArray &bytes);
    // The output has ended: what is left goes out now.
    void finish();

private:
    void handle(const QString &line);

    LineHandler m_onLine;
    QList<AutoResponse> m_responses;
    InputWriter m_writeInput;
    OutputLineSplitter m_splitter;
    QTimer *m_fragmentTimer;
};
