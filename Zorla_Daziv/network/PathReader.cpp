/*
 * Runs the kernel dump, classification and nameserver check on a pool thread, brings the built
 * state back through a QFutureWatcher on context's thread, then, for a satisfied path only, asks
 * MeteredReader for the expensive flag before calling done.
 */
#include "network/PathReader.h"

#include "platform/Background.h"
#include "platform/MeteredReader.h"
#include "platform/ResolvConf.h"

#include <QFutureWatcher>
#include <QPromise>

#include <memory>

PathReader::Sources PathReader::systemSources()
{
    return {
        &Rtnetlink::dump,
        [](const Rtnetlink::Link &link) { return InterfaceTypes::classify(link.name, link.flags, link.type); },
        [] { return ResolvConf::fileHasNameserver(); },
    };
}

PathReader::PathReader(Sources sources, const MeteredReader *metered)
    : m_sources(std::move(sources))
    , m_metered(metered)
{
}

void PathReader::read(QObject *context, std::function<void(const NetworkPathState &)> done) const
{
    auto promise = std::make_shared<QPromise<NetworkPathState>>();
    // Parented to context, so the watcher and its pending callback disappear with it.
    auto *watcher = new QFutureWatcher<NetworkPathState>(context);
    const MeteredReader *metered = m_metered;
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, context, metered, done] {
        watcher->deleteLater();
        // Without a result the default, unsatisfied state is reported.
        NetworkPathState state = watcher->future().resultCount() > 0 ? watcher->result() : NetworkPathState{};
        if (!metered || !state.satisfied) {
            done(state);
            return;
        }
        metered->read(context, [state, done](bool expensive) mutable {
            state.isExpensive = expensive;
            done(state);
        });
    });
    watcher->setFuture(promise->future());
    // The task captures a copy of the sources, not this, so the pool thread never touches the
    // reader.
    Background::pool().start([promise, sources = m_sources] {
        promise->start();
        promise->addResult(NetworkPathState::build(sources.dump(), sources.classify, sources.hasNameserver()));
        promise->finish();
    });
}
