#pragma once

#include <QUuid>

#include <optional>

// The process group a service's process leads, as far as it may outlive that
// process: a stop asked it to end and follows it until it has judged it, or
// the leader ended unasked and members of its group were left running. The
// group counts as live from then until it is judged ended. Main thread.
class ProcessGroup
{
public:
    // A stop asked it to end: followed until judged. When the end was asked
    // (the kernel's clock of start times) is kept from the first ask.
    void endAsked();
    // What is left of a group a former run's stop asked to end at `askedAt`
    // (its leader has ended since): live until a stop judges it.
    void leftByStop(std::optional<quint64> askedAt);
    // Its leader ended unasked while members may run on: live until judged.
    void keep() { m_lives = true; }
    // Nothing of it runs any more (`ended`), or what outlived a stop still
    // runs; no stop follows it from here.
    void judged(bool ended);

    bool lives() const { return m_lives; }
    // A stop follows it and has not judged it yet.
    bool isFollowed() const { return m_followed; }
    // When its end was asked (the kernel's clock of start times).
    std::optional<quint64> askedAt() const { return m_askedAt; }

    // The signal to each live member of process group `group` that carries
    // the mark of `serviceId`: a number no longer held may lead a stranger's
    // group by now. Walks /proc: off the main thread.
    static void signalMarkedMembers(qint32 group, const QUuid &serviceId, int signalNumber);

private:
    bool m_lives = false;
    bool m_followed = false;
    std::optional<quint64> m_askedAt;
};
