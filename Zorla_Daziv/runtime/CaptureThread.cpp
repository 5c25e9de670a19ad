#include "runtime/CaptureThread.h"

CaptureThread::CaptureThread()
{
    m_thread.setObjectName(QStringLiteral("output capture"));
    m_thread.start();
}

CaptureThread::~CaptureThread()
{
    // Its end deletes what was handed to deleteLater() meanwhile.
    m_thread.quit();
    m_thread.wait();
}
