/*
 * Builds the picker's records of running processes: lookupProcess reads one process and
 * listUserProcesses reads all of this user's, both through runInBackground, answering on the
 * context's thread. Each process becomes a record through recordOf, with a fresh id. The listing
 * drops pid 1 and system names through isSystemProcess, then orders what is left with
 * sortForPicker after a sort by processor share, so the busiest come first among records the
 * picker ranks equal.
 */
#include "runtime/ProcessAttachService.h"

#include "platform/Background.h"
#include "platform/ProcessTable.h"

#include <QDateTime>
#include <QTimer>
#include <QUuid>

#include <unistd.h>

const QStringList &ProcessAttachService::systemProcessNames()
{
    // Built once on first use and kept for the program's life. Every entry is lower case, which
    // lets isSystemProcess compare it with a lower-cased name; an entry ending in "*" is a prefix.
    static const QStringList names{
        // Operating-system background services.
        QStringLiteral("mdworker"), QStringLiteral("mds_stores"), QStringLiteral("mds"), QStringLiteral("trustd"),
        QStringLiteral("secd"), QStringLiteral("cfprefsd"), QStringLiteral("distnoted"), QStringLiteral("syslogd"),
        QStringLiteral("logd"), QStringLiteral("notifyd"), QStringLiteral("usernoted"), QStringLiteral("launchd"),
        QStringLiteral("fontd"), QStringLiteral("tccd"), QStringLiteral("lsd"), QStringLiteral("corebrightnessd"),
        QStringLiteral("containermanagerd"), QStringLiteral("filecoordinationd"), QStringLiteral("loginwindow"),
        QStringLiteral("pbs"), QStringLiteral("diskarbitrationd"), QStringLiteral("fseventsd"),
        QStringLiteral("iconservices"), QStringLiteral("syspolicyd"), QStringLiteral("mediaremoted"),
        QStringLiteral("coreaudiod"), QStringLiteral("audioclocksyncd"), QStringLiteral("contextstored"),
        QStringLiteral("translationd"), QStringLiteral("corespeechd"),
        // Shells, login and command-line tools.
        QStringLiteral("zsh"), QStringLiteral("bash"), QStringLiteral("sh"), QStringLiteral("login"),
        QStringLiteral("sshd"), QStringLiteral("sudo"), QStringLiteral("cat"), QStringLiteral("grep"),
        QStringLiteral("tail"), QStringLiteral("ps"), QStringLiteral("lsof"), QStringLiteral("kill"),
        // The Linux desktop's own.
        QStringLiteral("systemd"), QStringLiteral("systemd-*"), QStringLiteral("(sd-pam)"), QStringLiteral("dash"),
        QStringLiteral("dbus-daemon"), QStringLiteral("dbus-broker*"), QStringLiteral("pipewire*"),
        QStringLiteral("wireplumber"), QStringLiteral("pulseaudio"), QStringLiteral("xorg"),
        QStringLiteral("xwayland"), QStringLiteral("gnome-shell"), QStringLiteral("gnome-session*"),
        QStringLiteral("gnome-keyring-d*"), QStringLiteral("gsd-*"), QStringLiteral("gvfs*"),
        QStringLiteral("at-spi*"), QStringLiteral("xdg-*"), QStringLiteral("ibus-*"), QStringLiteral("tracker-*"),
        QStringLiteral("evolution-*"), QStringLiteral("plasmashell"), QStringLiteral("kwin_*"),
        QStringLiteral("ksmserver"), QStringLiteral("kded*"), QStringLiteral("kglobalaccel*"),
        QStringLiteral("polkit*"), QStringLiteral("xfwm4"), QStringLiteral("xfce4-*"), QStringLiteral("xfsettingsd"),
        QStringLiteral("ssh-agent"), QStringLiteral("gpg-agent"),
    };
    return names;
}

bool ProcessAttachService::isSystemProcess(const QString &name)
{
    const QString lowered = name.toLower();
    // Without a "/", lastIndexOf gives -1 and the slice starts at 0, so last equals lowered and
    // hasPath is false; "/usr/lib/gvfs/gvfsd" gives last "gvfsd".
    const QString last = lowered.mid(lowered.lastIndexOf(QLatin1Char('/')) + 1);
    const bool hasPath = last.size() != lowered.size();
    for (const QString &system : systemProcessNames()) {
        const bool prefix = system.endsWith(QLatin1Char('*'));
        // Dropping the "*" leaves the prefix: "gsd-*" matches "gsd-color" but not "gsd", while
        // "sh" matches only "sh", never "shell".
        const QStringView stem = prefix ? QStringView(system).chopped(1) : QStringView(system);
        const auto matches = [&](const QString &candidate) {
            return prefix ? candidate.startsWith(stem) : candidate == stem;
        };
        // Both the whole name and, when it has a path, its last component are tried, so
        // "/usr/bin/bash" is caught by "bash".
        if (matches(lowered) || (hasPath && matches(last)))
            return true;
    }
    return false;
}

void ProcessAttachService::sortForPicker(QList<AttachedProcess> &processes)
{
    // Stable, so records the comparator ranks equal keep the order they came in; a record with a
    // port sorts before one without, whatever the names.
    std::stable_sort(processes.begin(), processes.end(), [](const AttachedProcess &a, const AttachedProcess &b) {
        if (a.port.has_value() != b.port.has_value())
            return a.port.has_value();
        return a.name.toLower() < b.name.toLower();
    });
}

namespace {

AttachedProcess recordOf(const ProcessTable::Process &process)
{
    AttachedProcess record;
    // A new random id on every call: the same pid looked up twice yields two records with
    // different ids.
    record.id = QUuid::createUuid();
    record.pid = process.pid;
    record.name = process.name;
    record.command = process.command;
    // Left unset when the process listens on nothing, which is what sortForPicker uses to put it
    // after those with a port.
    if (process.listeningPort)
        record.port = *process.listeningPort;
    record.category = classifyProcess(record.command);
    record.attachedAt = QDateTime::currentDateTimeUtc();
    return record;
}

} // namespace

void ProcessAttachService::lookupProcess(qint32 pid, QObject *context,
                                         std::function<void(const std::optional<AttachedProcess> &)> done)
{
    // Pids 0, 1 and negatives get nothing, still through a zero timer on the context, so done
    // never runs inside this call and does not run if the context is destroyed first.
    if (pid < 2) {
        QTimer::singleShot(0, context, [done] { done(std::nullopt); });
        return;
    }
    runInBackground<std::optional<AttachedProcess>>(
        context,
        [pid]() -> std::optional<AttachedProcess> {
            const std::optional<ProcessTable::Process> found = ProcessTable::process(pid);
            return found ? std::optional<AttachedProcess>(recordOf(*found)) : std::nullopt;
        },
        std::move(done));
}

void ProcessAttachService::listUserProcesses(QObject *context, std::function<void(const QList<AttachedProcess> &)> done)
{
    runInBackground<QList<AttachedProcess>>(
        context,
        [] {
            // Sorting by processor share, highest first, before the stable picker sort leaves the
            // busiest first among equal names: two unported "node" processes with shares 30 and 5
            // end up in that order.
            QList<ProcessTable::Process> processes = ProcessTable::processesOf(::getuid());
            std::stable_sort(processes.begin(), processes.end(),
                             [](const ProcessTable::Process &a, const ProcessTable::Process &b) {
                                 return a.processorShare > b.processorShare;
                             });
            QList<AttachedProcess> records;
            for (const ProcessTable::Process &process : processes) {
                // Pid 1 and below are never offered, matching lookupProcess's refusal of pids
                // below 2.
                if (process.pid > 1 && !isSystemProcess(process.name))
                    records.append(recordOf(process));
            }
            sortForPicker(records);
            return records;
        },
        std::move(done));
}
