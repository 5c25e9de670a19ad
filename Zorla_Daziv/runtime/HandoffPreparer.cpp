#include "runtime/HandoffPreparer.h"

#include <QThread>

HandoffPreparer::HandoffPreparer(std::shared_ptr<OutputHandoff> handoff) : m_handoff(std::move(handoff)) {}

void HandoffPreparer::handedOn()
{
    prepareNext();
}

void HandoffPreparer::prepareNext()
{
    const OutputHandoff::Step step = m_handoff->prepareNext();
    if (step.tellTaker)
        Q_EMIT ready();
    if (step.more)
        QMetaObject::invokeMethod(this, &HandoffPreparer::prepareNext, Qt::QueuedConnection);
}

void HandoffPreparer::goWith(QObject *reader, QThread *thread)
{
    // The reader goes on its own thread; this one is told from there and
    // goes on its own (or with the thread's end, which deletes it then).
    connect(reader, &QObject::destroyed, this, &QObject::deleteLater, Qt::DirectConnection);
    if (thread)
        moveToThread(thread);
}
