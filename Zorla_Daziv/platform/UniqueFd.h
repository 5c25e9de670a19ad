#pragma once

#include <unistd.h>

#include <utility>

// A file descriptor closed when it goes out of scope; -1 holds none.
class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        UniqueFd old(std::exchange(m_fd, other.release()));
        return *this;
    }
    int get() const { return m_fd; }
    // The descriptor, now the caller's to close.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};
