#pragma once

#include <QDir>
#include <QString>

#include <algorithm>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

// Leaves this process no free descriptor until release() (or its end): the
// limit just above the highest open one, the free numbers below it taken.
class NoFreeDescriptors
{
public:
    NoFreeDescriptors()
    {
        int highest = 0;
        for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System))
            highest = std::max(highest, name.toInt());
        rlimit tight {};
        m_inForce = ::getrlimit(RLIMIT_NOFILE, &m_saved) == 0;
        tight = m_saved;
        tight.rlim_cur = rlim_t(highest + 1);
        m_inForce = m_inForce && ::setrlimit(RLIMIT_NOFILE, &tight) == 0;
        for (int fd = ::dup(0); m_inForce && fd >= 0; fd = ::dup(0))
            m_fillers.push_back(fd);
    }
    ~NoFreeDescriptors() { release(); }
    NoFreeDescriptors(const NoFreeDescriptors &) = delete;
    NoFreeDescriptors &operator=(const NoFreeDescriptors &) = delete;

    bool isInForce() const { return m_inForce; }

    // Frees the descriptors and puts the limit back.
    bool release()
    {
        for (int fd : m_fillers)
            ::close(fd);
        m_fillers.clear();
        const bool restored = !m_inForce || ::setrlimit(RLIMIT_NOFILE, &m_saved) == 0;
        m_inForce = false;
        return restored;
    }

private:
    rlimit m_saved {};
    std::vector<int> m_fillers;
    bool m_inForce = false;
};
