#pragma once

#include "runtime/OutputLineSplitter.h"
#include "state/ServiceConfig.h"

#include <QList>
#include <QObject>

#include <functional>

class QTimer;

// Reads a started service's output line by line and answers its prompts: the
// lines of each read go to the handler together, in order, and every enabled
// automatic response whose trigger a line holds (letter case aside) is written
// to the service's input and reported as "[auto-response] sent: <response>"
// right after that line. Text that ends without a line break (a prompt) is
// handed out once the output has paused briefly with nothing more written
// (see setMoreWaits).
class ServiceOutput : public QObject
{
    Q_OBJECT
public:
    using LinesHandler = std::function<void(const QStringList &lines)>;
    using InputWriter = std::function<void(const QByteArray &bytes)>;
    // How many bytes of output were lost before they could be read; -1 when
    // that is not known.
    using DropHandler = std::function<void(qint64 bytes)>;

    // `responses` are the enabled ones, in order; `writeInput` sends to the
    // service's input (absent: the service's input is not ours).
    ServiceOutput(LinesHandler onLines, QList<AutoResponse> responses, int fragmentPauseMs, InputWriter writeInput,
                  QObject *parent = nullptr);

    static bool triggers(const AutoResponse &response, const QString &lowerLine);

    void take(const QByteArray &bytes);
    // The next bytes do not continue the ones before: a line begun is not
    // handed out.
    void discontinue();
    // The output has ended: what is left goes out now.
    void finish();
    // Asked once the output has paused after text without a line break:
    // while it says more waits to be read, the text is the start of a line
    // that goes on, not a prompt, and is held.
    void setMoreWaits(std::function<bool()> moreWaits) { m_moreWaits = std::move(moreWaits); }

private:
    void handle(QStringList lines);

    LinesHandler m_onLines;
    QList<AutoResponse> m_responses;
    InputWriter m_writeInput;
    OutputLineSplitter m_splitter;
    QTimer *m_fragmentTimer;
    std::function<bool()> m_moreWaits;
};
