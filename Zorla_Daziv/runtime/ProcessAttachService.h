#pragma once

#include "state/AttachedProcess.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Finds processes of this user that the program did not start, for the
// process picker: one by its pid, or all of them without system daemons,
// desktop services and shell tools, each with its command line and TCP
// listening port. Reads /proc on the thread pool (platform/ProcessTable)
// and answers on the context's thread; nothing here blocks the caller.
class ProcessAttachService
{
public:
    // The system's own names, lower case; a trailing "*" matches any rest.
    static const QStringList &systemProcessNames();
    // The name, or the last path component after a "/", is a system name
    // (case-insensitive).
    static bool isSystemProcess(const QString &name);

    // Processes with a port first, then by name lower-cased.
    static void sortForPicker(QList<AttachedProcess> &processes);

    // Nothing for pids below 2 (without reading anything) and for a process
    // that does not exist. Each answers once, later, unless `context` is gone.
    static void lookupProcess(qint32 pid, QObject *context,
                              std::function<void(const std::optional<AttachedProcess> &)> done);
    // In picker order; among equals, the busiest first (as ps sorts by
    // processor use).
    static void listUserProcesses(QObject *context, std::function<void(const QList<AttachedProcess> &)> done);
};
