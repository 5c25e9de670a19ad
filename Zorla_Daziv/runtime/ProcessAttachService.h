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
// listening port. Asks ps and lsof (procps and lsof forms: "--sort=-pcpu",
// "-a" so lsof's selections are ANDed). The blocking forms belong on worker
// threads; the asynchronous ones run there and answer on the context's thread.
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

    // Nothing for pids below 2 (without running anything) and for a process
    // that does not exist.
    static std::optional<AttachedProcess> lookupProcess(qint32 pid);
    static QList<AttachedProcess> listUserProcesses();

    static void lookupProcess(qint32 pid, QObject *context,
                              std::function<void(const std::optional<AttachedProcess> &)> done);
    static void listUserProcesses(QObject *context, std::function<void(const QList<AttachedProcess> &)> done);

private:
    static QString runTool(const QString &program, const QStringList &arguments);
    static std::optional<qint64> listeningPort(qint32 pid);
    static AttachedProcess makeRecord(qint32 pid, const QString &name);
};
