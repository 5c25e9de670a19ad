/*
 * Measures how many bytes a server sends unprompted. start() makes a self-deleting probe, starts
 * the overall timer and dials, and the connected signal starts the read window. Each read is
 * skipped and only counted. Either timer, an error or the disconnect ends it through finish(),
 * which runs once.
 */
#include "network/ThroughputProbe.h"

ThroughputProbe::ThroughputProbe(Timing timing, std::function<void(qint64)> done) : m_done(std::move(done))
{
    m_window.setSingleShot(true);
    m_window.setInterval(timing.windowMs);
    m_overall.setSingleShot(true);
    m_overall.setInterval(timing.overallMs);
    connect(&m_window, &QTimer::timeout, this, &ThroughputProbe::finish);
    connect(&m_overall, &QTimer::timeout, this, &ThroughputProbe::finish);
    // The overall timer is not stopped on connect. With the standard timing, a connect that takes
    // 3 s leaves the read window only 1 s before the 4 s overall timer ends it.
    connect(&m_socket, &QTcpSocket::connected, this, [this] { m_window.start(); });
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] {
        // Only the count matters; nothing is kept.
        m_bytes += m_socket.skip(m_socket.bytesAvailable());
    });
    // The end of the stream, a reset or a refusal: what came so far counts.
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &ThroughputProbe::finish);
    connect(&m_socket, &QTcpSocket::disconnected, this, &ThroughputProbe::finish);
}

void ThroughputProbe::start(const QString &host, quint16 port, std::function<void(qint64)> done, Timing timing)
{
    auto *probe = new ThroughputProbe(timing, std::move(done));
    probe->m_overall.start();
    probe->m_socket.connectToHost(host, port);
}

void ThroughputProbe::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    // Bytes still buffered when the probe ends are counted before abort drops them.
    if (m_socket.bytesAvailable() > 0)
        m_bytes += m_socket.skip(m_socket.bytesAvailable());
    m_window.stop();
    m_overall.stop();
    m_socket.disconnect(this);
    m_socket.abort();
    deleteLater();
    const auto done = std::move(m_done);
    const qint64 bytes = m_bytes;
    if (done)
        done(bytes);
}
