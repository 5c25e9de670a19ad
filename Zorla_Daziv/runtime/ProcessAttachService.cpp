#include "runtime/ProcessAttachService.h"

#include <QDateTime>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QUuid>

#include <unistd.h>

namespace {

constexpr int toolLimitMs = 10000;

} // namespace

const QStringList &ProcessAttachService::systemProcessNames()
{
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
    const QString last = lowered.mid(lowered.lastIndexOf(QLatin1Char('/')) + 1);
    const bool hasPath = last.size() != lowered.size();
    for (const QString &system : systemProcessNames()) {
        const bool prefix = system.endsWith(QLatin1Char('*'));
        const QStringView stem = prefix ? QStringView(system).chopped(1) : QStringView(system);
        const auto matches = [&](const QString &candidate) {
            return prefix ? candidate.startsWith(stem) : candidate == stem;
        };
        if (matches(lowered) || (hasPath && matches(last)))
            return true;
    }
    return false;
}

std::optional<qint64> ProcessAttachService::portFromNameLine(const QString &text)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const QString rest = text.mid(colon + 1).trimmed();
    bool ok = false;
    const qint64 port = rest.toLongLong(&ok);
    return ok && !rest.isEmpty() ? std::optional<qint64>(port) : std::nullopt;
}

QList<QPair<qint32, QString>> ProcessAttachService::parseListing(const QString &psOutput)
{
    QList<QPair<qint32, QString>> rows;
    QList<qint32> seen;
    for (const QString &raw : psOutput.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("PID")))
            continue;
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        if (space < 0)
            continue;
        bool ok = false;
        const qint32 pid = line.left(space).toInt(&ok);
        if (!ok || pid == 0 || pid == 1 || seen.contains(pid))
            continue;
        seen.append(pid);
        rows.append({pid, line.mid(space + 1)});
    }
    return rows;
}

void ProcessAttachService::sortForPicker(QList<AttachedProcess> &processes)
{
    std::stable_sort(processes.begin(), processes.end(), [](const AttachedProcess &a, const AttachedProcess &b) {
        if (a.port.has_value() != b.port.has_value())
            return a.port.has_value();
        return a.name.toLower() < b.name.toLower();
    });
}

QString ProcessAttachService::runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(toolLimitMs))
        return {};
    if (!process.waitForFinished(toolLimitMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

std::optional<qint64> ProcessAttachService::listeningPort(qint32 pid)
{
    const QString output = runTool(QStringLiteral("lsof"), {QStringLiteral("-a"), QStringLiteral("-p"), QString::number(pid),
                                                            QStringLiteral("-iTCP"), QStringLiteral("-sTCP:LISTEN"),
                                                            QStringLiteral("-P"), QStringLiteral("-n"), QStringLiteral("-Fn")});
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('n')))
            return portFromNameLine(line);
    }
    return std::nullopt;
}

AttachedProcess ProcessAttachService::makeRecord(qint32 pid, const QString &name)
{
    AttachedProcess record;
    record.id = QUuid::createUuid();
    record.pid = pid;
    record.name = name;
    record.command = runTool(QStringLiteral("ps"), {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-o"),
                                                    QStringLiteral("args=")})
                         .trimmed();
    record.port = listeningPort(pid);
    record.category = classifyProcess(record.command);
    record.attachedAt = QDateTime::currentDateTimeUtc();
    return record;
}

std::optional<AttachedProcess> ProcessAttachService::lookupProcess(qint32 pid)
{
    if (pid < 2)
        return std::nullopt;
    const QString name = runTool(QStringLiteral("ps"), {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-o"),
                                                        QStringLiteral("comm=")})
                             .trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return makeRecord(pid, name);
}

QList<AttachedProcess> ProcessAttachService::listUserProcesses()
{
    const QString output = runTool(QStringLiteral("ps"), {QStringLiteral("-u"), QString::number(::getuid()),
                                                          QStringLiteral("-o"), QStringLiteral("pid,comm"),
                                                          QStringLiteral("--sort=-pcpu")});
    QList<AttachedProcess> processes;
    for (const auto &[pid, name] : parseListing(output)) {
        if (!isSystemProcess(name))
            processes.append(makeRecord(pid, name));
    }
    sortForPicker(processes);
    return processes;
}

void ProcessAttachService::lookupProcess(qint32 pid, QObject *context,
                                         std::function<void(const std::optional<AttachedProcess> &)> done)
{
    QPointer<QObject> target(context);
    QThreadPool::globalInstance()->start([pid, target, done] {
        const std::optional<AttachedProcess> found = lookupProcess(pid);
        if (target)
            QMetaObject::invokeMethod(target, [found, done] { done(found); }, Qt::QueuedConnection);
    });
}

void ProcessAttachService::listUserProcesses(QObject *context, std::function<void(const QList<AttachedProcess> &)> done)
{
    QPointer<QObject> target(context);
    QThreadPool::globalInstance()->start([target, done] {
        const QList<AttachedProcess> found = listUserProcesses();
        if (target)
            QMetaObject::invokeMethod(target, [found, done] { done(found); }, Qt::QueuedConnection);
    });
}
