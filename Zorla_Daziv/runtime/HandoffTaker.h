#pragma once

#include "runtime/OutputHandoff.h"
#include "runtime/ReadPace.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;

// Takes what a reader on the capture thread put into its handoff, on this
// object's thread and in the order it was put: a read's lines per turn of the
// event loop, at the pace (what the handlers take counts against it, so that
// floods take no more than the pace's share of this thread), and whatever
// came before them. The reader's ready() goes to handedOn(), queued.
class HandoffTaker : public QObject
{
    Q_OBJECT
public:
    struct Handlers {
        std::function<void(const QStringList &lines)> lines;
        std::function<void(qint64 bytes)> dropped; // may be empty
        std::function<void(const QByteArray &bytes)> input; // may be empty
        std::function<void()> ended; // may be empty
        // Instead of `lines`: with what the reader prepared of them (null:
        // nothing).
        OutputLines::Take preparedLines = {};
    };

    // A null pace: one of its own.
    HandoffTaker(std::shared_ptr<OutputHandoff> handoff, std::shared_ptr<ReadPace> pace, Handlers handlers,
                 QObject *parent = nullptr);

    void handedOn();
    // Nothing more is handed on; the object may then be deleted later.
    void cancel();
    // Until release(), nothing is taken: what is read meanwhile waits in the
    // handoff and, once that is full, in what the reader reads from.
    void defer();
    void release();

private:
    void takeNext();

    std::shared_ptr<OutputHandoff> m_handoff;
    std::shared_ptr<ReadPace> m_pace;
    Handlers m_handlers;
    QTimer *m_restTimer;
    bool m_takeScheduled = false;
    bool m_cancelled = false;
    bool m_deferred = false;
};
