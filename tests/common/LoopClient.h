#pragma once

#include <QSocketNotifier>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <unistd.h>

// A client of the event loop: a pipe whose read end the loop watches, as it
// watches the API's sockets. A request sent with ask() is served in its turn
// among the loop's other events, and `onServed` is called then.
class LoopClient
{
public:
    explicit LoopClient(std::function<void()> onServed)
    {
        if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(m_fds[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [this, onServed = std::move(onServed)] {
                             char byte = 0;
                             if (::read(m_fds[0], &byte, 1) == 1)
                                 onServed();
                         });
    }
    ~LoopClient()
    {
        m_notifier.reset();
        for (const int fd : m_fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    LoopClient(const LoopClient &) = delete;
    LoopClient &operator=(const LoopClient &) = delete;

    bool isOpen() const { return m_notifier != nullptr; }
    bool ask() const { return ::write(m_fds[1], "?", 1) == 1; }

private:
    int m_fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
};
