#include "runtime/ReadPace.h"

#include <algorithm>

ReadPace::ReadPace(double share, Duration burst)
    : m_share(std::clamp(share, 0.001, 1.0)), m_burst(std::max(burst, Duration::zero())), m_credit(m_burst)
{
}

ReadPace::Duration ReadPace::creditAt(Clock::time_point now) const
{
    // Time before the first read, or a clock read out of order, adds nothing.
    if (m_at == Clock::time_point{} || now <= m_at)
        return m_credit;
    const auto earned = std::chrono::duration_cast<Duration>((now - m_at) * m_share);
    return std::min(m_credit + earned, m_burst);
}

void ReadPace::spent(Clock::time_point began, Clock::time_point ended)
{
    // The read itself earns its share while it runs: at a share of 1 a
    // reader is never behind.
    const Duration credit = creditAt(began);
    m_at = began;
    m_credit = credit - std::max(ended - began, Clock::duration::zero());
    m_credit = creditAt(ended);
    m_at = std::max(ended, began);
}

ReadPace::Duration ReadPace::restAt(Clock::time_point now) const
{
    const Duration credit = creditAt(now);
    if (credit >= Duration::zero())
        return Duration::zero();
    return std::chrono::duration_cast<Duration>(-credit / m_share);
}
