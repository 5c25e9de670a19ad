#include "runtime/CaptureThread.h"

CaptureThread::CaptureThread()
{
    m_reading.setObjectName(QStringLiteral("output capture"));
    m_preparing.setObjectName(QStringLiteral("output prepare"));
    m_reading.start();
    m_preparing.start();
}

CaptureThread::~CaptureThread()
{
    // Each end deletes what was handed to deleteLater() meanwhile; a reader
    // that goes then hands its preparer on, so the readers end first.
    m_reading.quit();
    m_reading.wait();
    m_preparing.quit();
    m_preparing.wait();
}
