#include "runtime/ProcessAttachService.h"

#include "platform/ToolProcess.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>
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

QHash<qint32, QString> ProcessAttachService::parseCommands(const QString &psOutput)
{
    QHash<qint32, QString> commands;
    for (const QString &raw : psOutput.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        bool ok = false;
        const qint32 pid = (space < 0 ? line : line.left(space)).toInt(&ok);
        if (ok && !commands.contains(pid))
            commands.insert(pid, space < 0 ? QString() : line.mid(space + 1).trimmed());
    }
    return commands;
}

QHash<qint32, qint64> ProcessAttachService::parseListeningPorts(const QString &lsofOutput)
{
    QHash<qint32, qint64> ports;
    QList<qint32> named;
    std::optional<qint32> pid;
    for (const QString &line : lsofOutput.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('p'))) {
            bool ok = false;
            const qint32 value = line.mid(1).toInt(&ok);
            pid = ok ? std::optional<qint32>(value) : std::nullopt;
        } else if (line.startsWith(QLatin1Char('n')) && pid && !named.contains(*pid)) {
            named.append(*pid);
            if (const std::optional<qint64> port = portFromNameLine(line))
                ports.insert(*pid, *port);
        }
    }
    return ports;
}

namespace {

ToolProcess::Request tool(const QString &program, const QStringList &arguments)
{
    return {program, arguments, std::nullopt, std::chrono::milliseconds(toolLimitMs)};
}

// What a tool printed; nothing when it could not run or ran too long.
QString outputOf(const ToolProcess::Result &result)
{
    return result.started && !result.timedOut ? QString::fromUtf8(result.standardOutput) : QString();
}

} // namespace

void ProcessAttachService::makeRecords(const QList<QPair<qint32, QString>> &rows, QObject *context,
                                       std::function<void(const QList<AttachedProcess> &)> done)
{
    if (rows.isEmpty()) {
        QTimer::singleShot(0, context, [done] { done({}); });
        return;
    }
    QStringList pids;
    for (const auto &row : rows)
        pids.append(QString::number(row.first));
    const QString pidList = pids.join(QLatin1Char(','));
    const QPointer<QObject> guard(context);
    ToolProcess::run(tool(QStringLiteral("ps"), {QStringLiteral("-p"), pidList, QStringLiteral("-o"), QStringLiteral("pid=,args=")}),
                     context, [rows, pidList, guard, done](const ToolProcess::Result &ps) {
        if (!guard)
            return;
        const QHash<qint32, QString> commands = parseCommands(outputOf(ps));
        ToolProcess::run(tool(QStringLiteral("lsof"), {QStringLiteral("-a"), QStringLiteral("-p"), pidList, QStringLiteral("-iTCP"),
                                                       QStringLiteral("-sTCP:LISTEN"), QStringLiteral("-P"), QStringLiteral("-n"),
                                                       QStringLiteral("-Fpn")}),
                         guard.data(), [rows, commands, done](const ToolProcess::Result &lsof) {
            const QHash<qint32, qint64> ports = parseListeningPorts(outputOf(lsof));
            QList<AttachedProcess> records;
            for (const auto &[pid, name] : rows) {
                AttachedProcess record;
                record.id = QUuid::createUuid();
                record.pid = pid;
                record.name = name;
                record.command = commands.value(pid);
                if (ports.contains(pid))
                    record.port = ports.value(pid);
                record.category = classifyProcess(record.command);
                record.attachedAt = QDateTime::currentDateTimeUtc();
                records.append(record);
            }
            done(records);
        });
    });
}

void ProcessAttachService::lookupProcess(qint32 pid, QObject *context,
                                         std::function<void(const std::optional<AttachedProcess> &)> done)
{
    if (pid < 2) {
        QTimer::singleShot(0, context, [done] { done(std::nullopt); });
        return;
    }
    const QPointer<QObject> guard(context);
    ToolProcess::run(tool(QStringLiteral("ps"), {QStringLiteral("-p"), QString::number(pid), QStringLiteral("-o"), QStringLiteral("comm=")}),
                     context, [pid, guard, done](const ToolProcess::Result &ps) {
        const QString name = outputOf(ps).trimmed();
        if (name.isEmpty()) {
            done(std::nullopt);
            return;
        }
        if (!guard)
            return;
        makeRecords({{pid, name}}, guard.data(), [done](const QList<AttachedProcess> &records) {
            done(records.isEmpty() ? std::nullopt : std::optional<AttachedProcess>(records.first()));
        });
    });
}

void ProcessAttachService::listUserProcesses(QObject *context, std::function<void(const QList<AttachedProcess> &)> done)
{
    const QPointer<QObject> guard(context);
    ToolProcess::run(tool(QStringLiteral("ps"), {QStringLiteral("-u"), QString::number(::getuid()), QStringLiteral("-o"),
                                                 QStringLiteral("pid,comm"), QStringLiteral("--sort=-pcpu")}),
                     context, [guard, done](const ToolProcess::Result &ps) {
        if (!guard)
            return;
        QList<QPair<qint32, QString>> rows;
        for (const auto &row : parseListing(outputOf(ps))) {
            if (!isSystemProcess(row.second))
                rows.append(row);
        }
        makeRecords(rows, guard.data(), [done](QList<AttachedProcess> records) {
            sortForPicker(records);
            done(records);
        });
    });
}
