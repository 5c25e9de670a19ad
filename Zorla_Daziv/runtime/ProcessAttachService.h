#pragma once

#include "state/AttachedProcess.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Finds processes of this user that the program did not start, for the
// process picker: one by its pid, or all of them without system daemons,
// desktop services and shell tools, each with its command line and TCP
// listening port. Asks ps and lsof (procps and lsof forms: "--sort=-pcpu",
// "-a" so lsof's selections are ANDed) through ToolProcess, one run of each
// for all the processes, and answers on the context's thread; nothing here
// waits for a tool.
class ProcessAttachService
{
public:
    // The system's own names, lower case; a trailing "*" matches any rest.
    static const QStringList &systemProcessNames();
    // The name, or the last path component after a "/", is a system name
    // (case-insensitive).
    static bool isSystemProcess(const QString &name);

    // The port after the last ":" of an lsof name line ("n*:3000",
    // "n[::1]:3000"), or nothing.
    static std::optional<qint64> portFromNameLine(const QString &text);
    // (pid, name) of each usable "PID COMMAND" line: header, blank lines,
    // lines without a second column, pids 0 and 1 and pids already seen are
    // skipped; the name keeps blanks inside it.
    static QList<QPair<qint32, QString>> parseListing(const QString &psOutput);
    // Processes with a port first, then by name lower-cased.
    static void sortForPicker(QList<AttachedProcess> &processes);

    // The command line of each "PID ARGS" line of `ps -o pid=,args=`.
    static QHash<qint32, QString> parseCommands(const QString &psOutput);
    // The port of the first name line of each process in `lsof -Fpn` output;
    // a process whose first name line holds none has no entry.
    static QHash<qint32, qint64> parseListeningPorts(const QString &lsofOutput);

    // Nothing for pids below 2 (without running anything) and for a process
    // that does not exist. Each answers once, later, unless `context` is gone.
    static void lookupProcess(qint32 pid, QObject *context,
                              std::function<void(const std::optional<AttachedProcess> &)> done);
    static void listUserProcesses(QObject *context, std::function<void(const QList<AttachedProcess> &)> done);

private:
    // The records of the (pid, name) rows, with command lines and ports.
    static void makeRecords(const QList<QPair<qint32, QString>> &rows, QObject *context,
                            std::function<void(const QList<AttachedProcess> &)> done);
};
