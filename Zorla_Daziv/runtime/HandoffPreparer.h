#pragma once

#include "runtime/OutputHandoff.h"

#include <QObject>

#include <memory>

class QThread;

// The preparation stage of a handoff (OutputHandoff::prepareNext), on the
// thread it is moved to: a read per turn of that thread's loop, so that the
// floods of several services share it. The reader's ready() goes to
// handedOn(), queued; ready() tells the taker as a reader would.
class HandoffPreparer : public QObject
{
    Q_OBJECT
public:
    explicit HandoffPreparer(std::shared_ptr<OutputHandoff> handoff);

    // Hands what `reader` puts into `handoff` on to `taker`: through a
    // preparer on `thread` (null: this one) when the handoff has a
    // preparation (returned), else at once (null). The preparer goes when
    // the reader does.
    template <typename Reader, typename Taker>
    static HandoffPreparer *link(Reader *reader, void (Reader::*ready)(), Taker *taker, void (Taker::*handedOn)(),
                     const std::shared_ptr<OutputHandoff> &handoff, QThread *thread)
    {
        if (!handoff->hasPreparation()) {
            connect(reader, ready, taker, handedOn, Qt::QueuedConnection);
            return nullptr;
        }
        auto *preparer = new HandoffPreparer(handoff);
        connect(reader, ready, preparer, &HandoffPreparer::handedOn, Qt::QueuedConnection);
        connect(preparer, &HandoffPreparer::ready, taker, handedOn, Qt::QueuedConnection);
        preparer->goWith(reader, thread);
        return preparer;
    }

    void handedOn();

Q_SIGNALS:
    void ready();

private:
    void prepareNext();
    // Onto `thread` (null: this one), deleted later once `reader` is gone.
    void goWith(QObject *reader, QThread *thread);

    std::shared_ptr<OutputHandoff> m_handoff;
};
