#pragma once

#include <QThread>

// The threads the services' kept output and followed log files are read
// (see ProcessOutput, LogStreamService) and prepared on (HandoffPreparer), so
// that neither a read that waits for the disk nor the splitting and
// preparing of a flood holds the thread that answers, and a flood is read
// while the read before is prepared. Run from their making to their end;
// what lives on them is to be gone (deleteLater) before, and is deleted by
// then at the latest.
class CaptureThread
{
public:
    CaptureThread();
    ~CaptureThread();
    CaptureThread(const CaptureThread &) = delete;
    CaptureThread &operator=(const CaptureThread &) = delete;

    QThread *thread() { return &m_reading; }
    QThread *preparation() { return &m_preparing; }

private:
    QThread m_reading;
    QThread m_preparing;
};
