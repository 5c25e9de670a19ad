/*
 * Keeps one Entry per service in a hash keyed by its id: entryFor makes an entry on first write,
 * and find and the other reads never make one. The current ask is owned through replace, narrow,
 * finish and end, and a newer ask deletes the older unless it adopted it as a child. A launch sets
 * the launching flag and queues stops until launchLanded hands them back. takeForStop moves the
 * held process into the stopped list, which liveProcesses, afterFollowedStops, stoppedAlive and
 * forgetIfGone read. whose and spares sort a port's listener by marks, held groups and handed-over
 * pids.
 */
#include "runtime/ServiceLedger.h"

#include "platform/ProcessInfo.h"
#include "runtime/HeldProcess.h"

#include <algorithm>

const ServiceLedger::Entry *ServiceLedger::find(const QUuid &serviceId) const
{
    const auto it = m_entries.constFind(serviceId);
    // The pointer points into the hash, so it is valid only until the next insert or remove
    // (entryFor, forgetIfGone); callers must not keep it past those.
    return it == m_entries.cend() ? nullptr : &*it;
}

ServiceLedger::~ServiceLedger()
{
    // Each entry owns its current ask; a pointer already null deletes nothing.
    for (const Entry &e : std::as_const(m_entries))
        delete e.m_operation;
}

void ServiceLedger::replace(const QUuid &serviceId, ServiceOperation *operation)
{
    Entry &e = entryFor(serviceId);
    // The older ask is deleted unless the new one adopted it as its child (a fix or restart taking
    // over the stop under way); then it goes when its new parent goes.
    ServiceOperation *older = std::exchange(e.m_operation, operation).data();
    // Ended at once: a step of it due in this turn of the loop already
    // finds its context gone.
    if (older && older->parent() != operation)
        delete older;
}

ServiceOperation *ServiceLedger::beginStep(ServiceOperation *ask)
{
    // As a child of its ask, the step is deleted with it by replace or end, unless narrow detaches
    // it first.
    return new ServiceOperation(ask->serviceId(), ask);
}

void ServiceLedger::narrow(ServiceOperation *ask, ServiceOperation *step)
{
    const auto it = m_entries.find(ask->serviceId());
    if (it == m_entries.end() || it->m_operation != ask)
        return;
    // Detached before the ask is deleted, so the step survives it. Nothing changes when `ask` is
    // no longer the current one, because a newer ask has already replaced it.
    step->setParent(nullptr);
    it->m_operation = step;
    delete ask;
}

ServiceOperation *ServiceLedger::current(const QUuid &serviceId) const
{
    const Entry *e = find(serviceId);
    return e ? e->operation() : nullptr;
}

void ServiceLedger::finish(ServiceOperation *operation)
{
    if (!operation)
        return;
    // Cleared only while this is still the current ask, so a late finish leaves a newer ask in
    // place; it retires either way.
    if (const auto it = m_entries.find(operation->serviceId()); it != m_entries.end() && it->m_operation == operation)
        it->m_operation = nullptr;
    operation->retire();
}

void ServiceLedger::end(const QUuid &serviceId)
{
    // The entry itself stays; only its ask goes.
    if (const auto it = m_entries.find(serviceId); it != m_entries.end())
        delete std::exchange(it->m_operation, nullptr).data();
}

void ServiceLedger::asked(const QUuid &serviceId, bool stop)
{
    Asks &asks = entryFor(serviceId).m_asks;
    // The count only grows: an ask recorded at count 3 that finds 5 here has been overtaken.
    ++asks.count;
    asks.lastStops = stop;
}

ServiceLedger::Asks ServiceLedger::asks(const QUuid &serviceId) const
{
    const Entry *e = find(serviceId);
    if (!e)
        return Asks();
    Asks asks = e->m_asks;
    const auto taken = [](const QPointer<HeldProcess> &process) { return !process.isNull(); };
    // False whenever the last ask was not a stop. Otherwise it holds while the current ask is a
    // StopOperation or any stopped process object still exists.
    asks.stopping = asks.lastStops
        && (qobject_cast<const StopOperation *>(e->m_operation.data())
            || std::any_of(e->m_stopped.cbegin(), e->m_stopped.cend(), taken));
    return asks;
}

void ServiceLedger::runBegan(const QUuid &serviceId, quint64 mark)
{
    entryFor(serviceId).m_runMark = mark;
}

quint64 ServiceLedger::runMark(const QUuid &serviceId) const
{
    const Entry *e = find(serviceId);
    // 0 when the service has no entry.
    return e ? e->m_runMark : 0;
}

void ServiceLedger::setProcess(const QUuid &serviceId, HeldProcess *process)
{
    Entry &e = entryFor(serviceId);
    e.m_process = process;
    // hadProcess stays true after the object is gone; only takeProcess clears it.
    e.m_hadProcess = true;
}

QPointer<HeldProcess> ServiceLedger::heldProcess(const QUuid &serviceId) const
{
    const Entry *e = find(serviceId);
    return e ? e->m_process : nullptr;
}

QPointer<HeldProcess> ServiceLedger::takeProcess(const QUuid &serviceId)
{
    Entry &e = entryFor(serviceId);
    e.m_hadProcess = false;
    return std::exchange(e.m_process, nullptr);
}

void ServiceLedger::launchBegan(const QUuid &serviceId)
{
    entryFor(serviceId).m_launching = true;
}

bool ServiceLedger::afterLaunch(const QUuid &serviceId, std::function<void()> stop)
{
    const auto it = m_entries.find(serviceId);
    // Queued only while a launch is under way; on false the caller goes on with the stop itself.
    if (it == m_entries.end() || !it->m_launching)
        return false;
    it->m_afterLaunch.push_back(std::move(stop));
    return true;
}

std::vector<std::function<void()>> ServiceLedger::launchLanded(const QUuid &serviceId, HeldProcess *process)
{
    Entry &e = entryFor(serviceId);
    // Cleared even when nothing started, so later stops stop waiting.
    e.m_launching = false;
    if (process) {
        e.m_process = process;
        e.m_hadProcess = true;
        // Until it is judged, a stop also ends what the start began
        // outside its group.
        e.m_startedAt = process->startedAt();
    }
    // The queued stops are returned in order and the list is left empty.
    return std::exchange(e.m_afterLaunch, {});
}

void ServiceLedger::startJudged(const QUuid &serviceId)
{
    // Makes no entry for an unknown service.
    if (const auto it = m_entries.find(serviceId); it != m_entries.end())
        it->m_startedAt.reset();
}

void ServiceLedger::handedOver(const QUuid &serviceId, HeldProcess *server)
{
    // The launcher's object reads the start's output to its end and goes by
    // itself; the server alone is the service's.
    setProcess(serviceId, server);
    startJudged(serviceId);
}

std::optional<quint64> ServiceLedger::takeUnjudgedStart(const QUuid &serviceId)
{
    const auto it = m_entries.find(serviceId);
    // The exchange empties the start time, so only the first stop that asks takes it.
    return it == m_entries.end() ? std::nullopt : std::exchange(it->m_startedAt, std::nullopt);
}

QPointer<HeldProcess> ServiceLedger::takeForStop(const QUuid &serviceId, bool *hadProcess)
{
    *hadProcess = entryFor(serviceId).m_hadProcess;
    const QPointer<HeldProcess> process = takeProcess(serviceId);
    Entry &e = entryFor(serviceId);
    // Entries whose object is gone or whose group can no longer live are dropped first.
    e.m_stopped.removeIf([](const QPointer<HeldProcess> &p) { return !p || !p->mayHaveLiveGroup(); });
    // Remembered only while its group may live; otherwise it is returned but not kept.
    if (process && process->mayHaveLiveGroup())
        e.m_stopped.append(process);
    return process;
}

QPointer<HeldProcess> ServiceLedger::outlivedStop(const QUuid &serviceId) const
{
    if (const Entry *e = find(serviceId))
        for (const QPointer<HeldProcess> &earlier : e->m_stopped)
            if (earlier && earlier->mayHaveLiveGroup())
                return earlier;
    return nullptr;
}

QList<QPointer<HeldProcess>> ServiceLedger::followedStops(const QUuid &serviceId) const
{
    const Entry *e = find(serviceId);
    QList<QPointer<HeldProcess>> followed = e ? e->m_stopped : QList<QPointer<HeldProcess>>();
    // Dead pointers are removed, so callers may dereference every element.
    followed.removeIf([](const QPointer<HeldProcess> &p) { return !p || !p->isGroupFollowed(); });
    return followed;
}

QList<QPointer<HeldProcess>> ServiceLedger::liveProcesses(const QUuid &serviceId) const
{
    QList<QPointer<HeldProcess>> live;
    const Entry *e = find(serviceId);
    if (!e)
        return live;
    for (const QPointer<HeldProcess> &process : e->m_stopped)
        if (process && process->mayHaveLiveGroup())
            live.append(process);
    if (e->m_process && e->m_process->mayHaveLiveGroup())
        live.append(e->m_process);
    return live;
}

void ServiceLedger::addFixCommand(const QUuid &serviceId, GroupLeader *command)
{
    QList<QPointer<GroupLeader>> &commands = entryFor(serviceId).m_fixCommands;
    // Pruned on each add, so the list holds only commands still alive.
    commands.removeIf([](const QPointer<GroupLeader> &gone) { return !gone; });
    commands.append(command);
}

void ServiceLedger::afterFollowedStops(const QUuid &serviceId, QObject *context, std::function<void()> then)
{
    const Entry *e = find(serviceId);
    QList<QPointer<GroupLeader>> ending;
    if (e) {
        for (const QPointer<HeldProcess> &earlier : e->m_stopped)
            ending.append(earlier.data());
        ending.append(e->m_fixCommands);
    }
    // At the first followed group, this waits once for its groupSettled (queued, single-shot,
    // bound to `context`) and then scans the whole list again. `then` runs only after a full pass
    // finds nothing followed.
    for (const QPointer<GroupLeader> &group : std::as_const(ending))
        if (group && group->isGroupFollowed()) {
            // Looked at again once this group has been judged.
            QObject::connect(group, &GroupLeader::groupSettled, context,
                             [this, serviceId, context, then] { afterFollowedStops(serviceId, context, then); },
                             Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
            return;
        }
    then();
}

void ServiceLedger::forgetIfGone(const QUuid &serviceId)
{
    const Entry *e = find(serviceId);
    // Kept while the service is still configured, a launch or queued stop is pending, an ask is
    // current, or any process may still live.
    if (!e || (m_isService && m_isService(serviceId)) || e->m_launching || !e->m_afterLaunch.empty() || e->m_operation
        || !liveProcesses(serviceId).isEmpty())
        return;
    m_entries.remove(serviceId);
}

QList<std::pair<QUuid, QPointer<HeldProcess>>> ServiceLedger::stoppedAlive() const
{
    QList<std::pair<QUuid, QPointer<HeldProcess>>> alive;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        for (const QPointer<HeldProcess> &process : it->m_stopped)
            if (process && process->mayHaveLiveGroup())
                alive.append({it.key(), process});
    return alive;
}

QList<QPointer<HeldProcess>> ServiceLedger::held() const
{
    QList<QPointer<HeldProcess>> all;
    for (const Entry &e : m_entries)
        if (e.m_process)
            all.append(e.m_process);
    return all;
}

std::optional<QUuid> ServiceLedger::serviceHolding(qint32 pid) const
{
    // Each started shell leads a group of its own; a taken-up one did so
    // when a former run started it.
    const std::optional<qint32> group = ProcessInfo::processGroup(pid);
    const auto holds = [pid, group](const QPointer<HeldProcess> &process) {
        return process && process->isRunning() && (process->pid() == pid || (group && *group == process->pid()));
    };
    // Held processes of every service are checked before any stopped one, so a held match wins.
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (holds(it->m_process))
            return it.key();
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        for (const QPointer<HeldProcess> &process : it->m_stopped)
            if (holds(process))
                return it.key();
    return std::nullopt;
}

ServiceLedger::Whose ServiceLedger::whose(const QUuid &serviceId, const PortScannerService::Listener &listener,
                                          const QList<Shown> &handedOver) const
{
    using Kind = Whose::Kind;
    const auto asSeenBy = [&serviceId](const QUuid &owner) {
        return owner == serviceId ? Whose{Kind::service, serviceId} : Whose{Kind::anotherService, owner};
    };
    // The order matters: another user's process is never a service's, even when it carries a mark
    // or is held.
    if (listener.anotherUser)
        return {Kind::anotherUser, std::nullopt};
    if (listener.mark == serviceId)
        return {Kind::service, serviceId};
    // Started for another service that is still configured.
    if (listener.mark && m_isService && m_isService(*listener.mark))
        return {Kind::anotherService, listener.mark};
    // Holding is checked after the mark, so a marked process of another configured service is that
    // service's even when this ledger holds it elsewhere.
    if (const std::optional<QUuid> holder = serviceHolding(listener.pid))
        return asSeenBy(*holder);
    // A service's that is no longer configured.
    if (listener.mark)
        return {Kind::removedService, std::nullopt};
    // A start command that handed the work on: its service runs with the
    // listener it left, in the group of the shell that ended.
    for (const auto &[id, pid] : handedOver)
        if (pid == listener.pid || listener.group == pid)
            return asSeenBy(id);
    // Reached only when nothing above matched: no mark, not held or stopped here, and not in any
    // handed-over group.
    return {Kind::stranger, std::nullopt};
}

std::function<bool(const PortScannerService::Listener &)> ServiceLedger::spares(const QUuid &serviceId) const
{
    return [this, serviceId](const PortScannerService::Listener &listener) {
        const Whose::Kind kind = whose(serviceId, listener).kind;
        // The closure captures the ledger and must not outlive it. Own-service, stranger and
        // removed-service listeners are freed unless a stop of this service follows them.
        return kind == Whose::Kind::anotherService || kind == Whose::Kind::anotherUser
            || followedByStop(serviceId, listener);
    };
}

bool ServiceLedger::followedByStop(const QUuid &serviceId, const PortScannerService::Listener &listener) const
{
    for (const QPointer<HeldProcess> &process : followedStops(serviceId))
        if (process->pid() == listener.pid || (process->ownsGroupNumber() && listener.group == process->pid()))
            return true;
    return false;
}
