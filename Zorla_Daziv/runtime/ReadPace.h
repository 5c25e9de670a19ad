#pragma once

#include <QtGlobal>

#include <chrono>

// How long a reader that keeps finding more output rests before its next
// block, so that a service writing without end takes no more than a share of
// the thread that reads it: whatever the loop also serves (the HTTP API, the
// windows) finds it idle most of the time, and the machine's scheduler treats
// it as a thread that mostly waits, which it wakes at once.
//
// What the reads took counts against a credit that fills while time passes,
// at `share` of it, up to `burst`: a burst of output shorter than that is read
// back to back as before, a reader that has caught up is at full credit again
// after a while, and a flood is read at the share the rest of the time. Times
// are measured on the wall clock, so a reader that gets less of a core than
// it asks for (the machine is busy) rests longer, too.
class ReadPace
{
public:
    using Duration = std::chrono::nanoseconds;
    using Clock = std::chrono::steady_clock;

    static constexpr double defaultShare = 0.25;
    static constexpr Duration defaultBurst = std::chrono::milliseconds(50);

    // `share` in (0, 1]: 1 never rests.
    explicit ReadPace(double share = defaultShare, Duration burst = defaultBurst);

    // A read that began at `began` and ended at `ended`.
    void spent(Clock::time_point began, Clock::time_point ended);
    // How long to wait at `now` before the next read; zero: at once.
    Duration restAt(Clock::time_point now) const;

private:
    Duration creditAt(Clock::time_point now) const;

    double m_share;
    Duration m_burst;
    Duration m_credit; // at m_at
    Clock::time_point m_at;
};
