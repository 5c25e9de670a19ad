#pragma once

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

// Opens a FIFO for writing, and closes it, once `patience` has passed: a
// reader that waits in its open for a writer comes back then (to a FIFO at
// its end), so a test of code that must not wait fails instead of hanging.
class FifoRescue
{
public:
    explicit FifoRescue(const QString &fifo, std::chrono::milliseconds patience = std::chrono::seconds(10))
        : m_path(QFile::encodeName(fifo)), m_thread([this, patience] { watch(patience); })
    {
    }
    ~FifoRescue() { end(); }
    FifoRescue(const FifoRescue &) = delete;
    FifoRescue &operator=(const FifoRescue &) = delete;

    // Stops watching; whether a reader had to be let go.
    bool end()
    {
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        return m_rescued;
    }

private:
    void watch(std::chrono::milliseconds patience)
    {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (!m_done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Until whoever waits in the open is let go: the FIFO opens for
        // writing without blocking only while a reader has it open.
        while (!m_done) {
            const int fd = ::open(m_path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                m_rescued = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    const QByteArray m_path;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_rescued{false};
    std::thread m_thread;
};
