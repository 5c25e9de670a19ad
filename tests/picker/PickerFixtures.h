#pragma once

#include "common/RecordBuilders.h"
#include "picker/PickerContext.h"
#include "state/AttachedProcess.h"
#include "state/DazivState.h"
#include "state/ProcessFilterRule.h"

#include <QList>
#include <QObject>
#include <QPointer>

// A process as a scan reports it.
inline AttachedProcess scanned(qint32 pid, const QString &name, const QString &command, std::optional<qint64> port = {})
{
    AttachedProcess p;
    p.id = QUuid::createUuid();
    p.pid = pid;
    p.name = name;
    p.command = command;
    p.port = port;
    p.category = classifyProcess(command);
    p.attachedAt = QDateTime::currentDateTime();
    return p;
}

using RecordBuilders::filterRule;

// Scans answered by the test: each request waits until answer() is called,
// which answers the oldest one whatever became of its context, as a careless
// listing would (the picker must guard itself).
struct PendingScans {
    struct Request {
        QPointer<QObject> context;
        std::function<void(const QList<AttachedProcess> &)> done;
    };
    QList<Request> requests;

    PickerContext::ProcessLister lister()
    {
        return [this](QObject *context, std::function<void(const QList<AttachedProcess> &)> done) {
            requests.append({context, std::move(done)});
        };
    }
    void answer(const QList<AttachedProcess> &processes)
    {
        const Request request = requests.takeFirst();
        request.done(processes);
    }
};

// Attaches and detaches in the store, as the runtime does, and records it.
struct StoreAttach {
    DazivState *state;
    QStringList calls;

    void install(PickerContext &context)
    {
        context.attach = [this](const AttachedProcess &p) {
            calls << QStringLiteral("attach %1").arg(p.pid);
            state->runs().attachedProcesses().append(p);
        };
        context.detach = [this](const QUuid &id) {
            calls << QStringLiteral("detach %1").arg(id.toString());
            state->runs().attachedProcesses().remove(id);
        };
    }
};
