#pragma once

#include <QThread>

// The thread the services' kept output is read on (see HeldProcess), so
// that neither a read that waits for the disk nor the splitting of a flood
// holds the thread that answers. Runs from its making to its end; what lives
// on it is to be gone (deleteLater) before, and is deleted by then at the
// latest.
class CaptureThread
{
public:
    CaptureThread();
    ~CaptureThread();
    CaptureThread(const CaptureThread &) = delete;
    CaptureThread &operator=(const CaptureThread &) = delete;

    QThread *thread() { return &m_thread; }

private:
    QThread m_thread;
};
