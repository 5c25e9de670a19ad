#pragma once

#include "network/NetworkPathState.h"

#include <QObject>

#include <functional>

class MeteredReader;

// Takes one reading of the network path without blocking the calling
// thread: the kernel's links, addresses and routes, the interface kinds and
// resolv.conf on a pool thread, then the metered flag from NetworkManager.
class PathReader
{
public:
    struct Sources {
        std::function<Rtnetlink::State()> dump;
        NetworkPathState::Classifier classify;
        std::function<bool()> hasNameserver;
    };
    // The kernel, /sys/class/net and /etc/resolv.conf.
    static Sources systemSources();

    // `metered` may be null (never expensive); it must outlive the reader.
    PathReader(Sources sources, const MeteredReader *metered);

    // `done` runs once on `context`'s thread, unless `context` is gone first.
    void read(QObject *context, std::function<void(const NetworkPathState &)> done) const;

private:
    Sources m_sources;
    const MeteredReader *m_metered;
};
