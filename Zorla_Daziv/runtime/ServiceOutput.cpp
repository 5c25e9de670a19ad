#include "runtime/ServiceOutput.h"

#include "platform/ChildProcess.h"

#include <QTimer>

ServiceOutput::ServiceOutput(ChildProcess *child, LineHandler onLine, QList<AutoResponse> responses, int fragmentPauseMs)
    : QObject(child), m_child(child), m_onLine(std::move(onLine)), m_responses(std::move(responses)),
      m_fragmentTimer(new QTimer(this))
{
    m_fragmentTimer->setSingleShot(true);
    m_fragmentTimer->setInterval(fragmentPauseMs);
    connect(m_fragmentTimer, &QTimer::timeout, this, [this] { handle(m_splitter.takeFragment()); });
    connect(child, &ChildProcess::outputReady, this, &ServiceOutput::take);
    connect(child, &ChildProcess::outputClosed, this, [this] {
        m_fragmentTimer->stop();
        for (const QString &line : m_splitter.finish())
            handle(line);
    });
}

bool ServiceOutput::triggers(const AutoResponse &response, const QString &lowerLine)
{
    // An empty trigger matches nothing (QString::contains would say it is in
    // every line).
    return !response.trigger.isEmpty() && lowerLine.contains(response.trigger.toLower());
}

void ServiceOutput::take(const QByteArray &bytes)
{
    for (const QString &line : m_splitter.feed(bytes))
        handle(line);
    if (m_splitter.hasFragment())
        m_fragmentTimer->start();
    else
        m_fragmentTimer->stop();
}

void ServiceOutput::handle(const QString &line)
{
    m_onLine(line);
    if (m_responses.isEmpty())
        return;
    const QString lower = line.toLower();
    for (const AutoResponse &response : std::as_const(m_responses)) {
        if (!triggers(response, lower))
            continue;
        m_child->write(response.response.toUtf8() + '\n');
        m_onLine(QStringLiteral("[auto-response] sent: ") + response.response);
    }
}
