#include "runtime/ServiceOutput.h"

#include <QTimer>

ServiceOutput::ServiceOutput(LineHandler onLine, QList<AutoResponse> responses, int fragmentPauseMs,
                             InputWriter writeInput, QObject *parent)
    : QObject(parent), m_onLine(std::move(onLine)), m_responses(std::move(responses)),
      m_writeInput(std::move(writeInput)), m_fragmentTimer(new QTimer(this))
{
    m_fragmentTimer->setSingleShot(true);
    m_fragmentTimer->setInterval(fragmentPauseMs);
    connect(m_fragmentTimer, &QTimer::timeout, this, [this] { handle(m_splitter.takeFragment()); });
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

void ServiceOutput::finish()
{
    m_fragmentTimer->stop();
    for (const QString &line : m_splitter.finish())
        handle(line);
}

void ServiceOutput::handle(const QString &line)
{
    m_onLine(line);
    if (m_responses.isEmpty() || !m_writeInput)
        return;
    const QString lower = line.toLower();
    for (const AutoResponse &response : std::as_const(m_responses)) {
        if (!triggers(response, lower))
            continue;
        m_writeInput(response.response.toUtf8() + '\n');
        m_onLine(QStringLiteral("[auto-response] sent: ") + response.response);
    }
}
