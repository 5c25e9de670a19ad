#pragma once

#include "state/AttachedProcess.h"

#include <QList>
#include <QUuid>

#include <functional>
#include <optional>

class DazivState;
class LanguageManager;
class QObject;

// What the process picker works with, handed in by whoever opens it.
struct PickerContext {
    // Each answers once on the main thread, and not at all once `context`
    // is gone.
    using ProcessLister = std::function<void(QObject *context, std::function<void(const QList<AttachedProcess> &)>)>;
    using ProcessLookup =
        std::function<void(qint32 pid, QObject *context, std::function<void(const std::optional<AttachedProcess> &)>)>;

    DazivState *state = nullptr;
    LanguageManager *languages = nullptr; // retitles and rebuilds on a change; optional
    std::function<void(const AttachedProcess &)> attach;
    std::function<void(const QUuid &attachedId)> detach;
    ProcessLister list;   // unset: ProcessAttachService::listUserProcesses
    ProcessLookup lookup; // unset: ProcessAttachService::lookupProcess
    qint32 ownPid = 0;    // 0: this program's
};
