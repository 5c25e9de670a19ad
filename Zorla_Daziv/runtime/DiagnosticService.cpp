/*
 * Maps a service's recent log text to one of a fixed, ordered list of failure kinds by lower-cased
 * substring tests, and builds a DiagnosticResult whose texts are looked up by the kind's name
 * under "diagnosticHeuristic.<name>.<part>". choose holds the conditions, so the first kind that
 * matches wins; diagnose always yields a result, falling back to "unknown", while recognise yields
 * one only for a known kind. hungProcess covers high CPU apart from any log text, and fixName maps
 * a command back to its localized name by comparing it with the same strings it was built from.
 */
#include "runtime/DiagnosticService.h"

#include "l10n/TextLookup.h"

#include <QVariant>

#include <array>
#include <utility>
#include <cmath>

namespace {

// The plain substring tests of the heuristics, on lower-cased text.
bool has(const QString &text, QLatin1StringView needle)
{
    return text.contains(needle);
}

// name selects the text keys; the two flags say whether the service's port is the argument of the
// summary and of the root cause; fix is the command offered, if any.
struct Heuristic {
    const char *name;
    bool portInSummary;
    bool portInRootCause;
    std::optional<QString> fix;
};

QString key(const char *name, const char *part)
{
    return QStringLiteral("diagnosticHeuristic.%1.%2").arg(QLatin1String(name), QLatin1String(part));
}

QString inFolder(const char *command)
{
    // DIR is left for the shell to expand, so the folder never appears in the command text: "npm
    // install" becomes cd "$DIR" && npm install.
    return QStringLiteral("cd \"$DIR\" && ") + QString::fromUtf8(command);
}

// The fixes run in the service's folder, by the heuristic that offers each.
constexpr std::array<std::pair<const char *, const char *>, 4> folderFixes = {{
    {"nextCorrupted", "rm -rf .next && echo 'Cleaned .next — service will restart'"},
    {"moduleNotFound", "npm install"},
    {"prismaNotGenerated", "npx prisma generate"},
    {"viteCacheStale", "rm -rf node_modules/.vite"},
}};

QString folderFix(const char *name)
{
    // A name missing from folderFixes yields an empty string, not nothing; choose passes only
    // listed names.
    for (const auto &[heuristic, command] : folderFixes)
        if (qstrcmp(heuristic, name) == 0)
            return inFolder(command);
    return {};
}

// The first heuristic whose condition holds; `all` is the recent text, `trigger` the
// triggering line, both lower-cased.
Heuristic choose(const QString &all, const QString &trigger)
{
    // Only the port-in-use and connection-refused tests also search the trigger line; every other
    // test sees the recent text alone.
    const auto inEither = [&](QLatin1StringView needle) { return has(all, needle) || has(trigger, needle); };
    if (inEither(QLatin1StringView("eaddrinuse")))
        return {"portInUse", true, true, DiagnosticService::freePortFixCommand()};
    // These .next tests come before the generic missing-module test, since "cannot find module"
    // from webpack-runtime would otherwise be reported as moduleNotFound.
    if ((has(all, QLatin1StringView("webpack-runtime")) && has(all, QLatin1StringView("cannot find module")))
        || has(all, QLatin1StringView("routes-manifest.json"))
        || (has(all, QLatin1StringView(".next/server")) && has(all, QLatin1StringView("module_not_found"))))
        return {"nextCorrupted", false, false, folderFix("nextCorrupted")};
    if (has(all, QLatin1StringView("module not found")) || has(all, QLatin1StringView("cannot find module")))
        return {"moduleNotFound", false, false, folderFix("moduleNotFound")};
    if (has(all, QLatin1StringView("missing script")))
        return {"missingScript", false, false, std::nullopt};
    if (has(all, QLatin1StringView("prisma client"))
        && (has(all, QLatin1StringView("did not initialize")) || has(all, QLatin1StringView("not generated"))))
        return {"prismaNotGenerated", false, false, folderFix("prismaNotGenerated")};
    if (has(all, QLatin1StringView("optimize-deps")) || has(all, QLatin1StringView("the file does not exist at")))
        return {"viteCacheStale", false, false, folderFix("viteCacheStale")};
    if (has(all, QLatin1StringView("permission denied")) || has(all, QLatin1StringView("eacces")))
        return {"permissionDenied", false, false, std::nullopt};
    if (inEither(QLatin1StringView("connection refused")))
        return {"connectionRefused", true, false, std::nullopt};
    // Raising the memory limit would have to change how the service is
    // started; an "export" in a shell of its own changes nothing, so there
    // is no fix to offer.
    if (has(all, QLatin1StringView("heap out of memory")) || has(all, QLatin1StringView("javascript heap")))
        return {"outOfMemory", false, false, std::nullopt};
    // unknown has no condition of its own; recognise relies on this name to tell that nothing
    // matched.
    return {"unknown", false, false, std::nullopt};
}

} // namespace

bool DiagnosticService::isSignificantLogLine(const QString &line)
{
    // Not every condition of choose is a marker: connection refused, optimize-deps and "the file
    // does not exist at" are absent, so a line holding only those is not significant.
    static const std::array<QLatin1StringView, 11> markers = {
        QLatin1StringView("eaddrinuse"),         QLatin1StringView("module_not_found"),
        QLatin1StringView("cannot find module"), QLatin1StringView("module not found"),
        QLatin1StringView("routes-manifest.json"), QLatin1StringView("missing script"),
        QLatin1StringView("eacces"),             QLatin1StringView("permission denied"),
        QLatin1StringView("heap out of memory"), QLatin1StringView("javascript heap"),
        QLatin1StringView("prisma client")};
    const QString lower = line.toLower();
    for (QLatin1StringView marker : markers)
        if (lower.contains(marker))
            return true;
    // .next/server counts only together with "error", so a bare mention of the path is not
    // significant.
    return lower.contains(QLatin1StringView(".next/server")) && lower.contains(QLatin1StringView("error"));
}

DiagnosticResult DiagnosticService::diagnose(const QUuid &serviceId, const ServiceConfig &config,
                                             const QStringList &recentLines, const std::optional<QString> &triggerLine,
                                             const QDateTime &now)
{
    const Heuristic found = choose(recentLines.join(QLatin1Char('\n')).toLower(), triggerLine.value_or(QString()).toLower());
    const QList<QVariant> port = {QVariant::fromValue<qint64>(config.port)};
    DiagnosticResult result;
    result.id = QUuid::createUuid();
    result.serviceId = serviceId;
    result.timestamp = now;
    // The port is the sole argument only where the heuristic asks: portInUse with port 3000 passes
    // {3000} to summary and root cause, connectionRefused to the summary only.
    result.summary = localized(key(found.name, "summary"), found.portInSummary ? port : QList<QVariant>());
    result.rootCause = localized(key(found.name, "rootCause"), found.portInRootCause ? port : QList<QVariant>());
    result.suggestedFix = localized(key(found.name, "suggestedFix"));
    result.fixCommand = found.fix;
    result.logContext = recentLines.mid(qMax(qsizetype(0), recentLines.size() - contextLines));
    result.severity = DiagnosticSeverity::warning;
    return result;
}

std::optional<DiagnosticResult> DiagnosticService::recognise(const QUuid &serviceId, const ServiceConfig &config,
                                                            const QStringList &recentLines, const QDateTime &now)
{
    // choose runs here as a test and again inside diagnose on the same text with no trigger, so
    // both reach the same heuristic.
    if (qstrcmp(choose(recentLines.join(QLatin1Char('\n')).toLower(), {}).name, "unknown") == 0)
        return std::nullopt;
    return diagnose(serviceId, config, recentLines, std::nullopt, now);
}

DiagnosticResult DiagnosticService::hungProcess(const QUuid &serviceId, qint32 pid, double cpu, const QDateTime &now)
{
    // The CPU is truncated toward zero, so 93.7 is shown as 93; a hung-process result carries no
    // log context.
    const auto whole = QVariant::fromValue<qint64>(qint64(std::trunc(cpu)));
    DiagnosticResult result;
    result.id = QUuid::createUuid();
    result.serviceId = serviceId;
    result.timestamp = now;
    result.summary = localized(QStringLiteral("diagnosticHeuristic.hungProcess.summary"), {whole});
    result.rootCause = localized(QStringLiteral("diagnosticHeuristic.hungProcess.rootCause"),
                                 {QVariant::fromValue<qint64>(pid), whole});
    result.suggestedFix = localized(QStringLiteral("diagnosticHeuristic.hungProcess.suggestedFix"));
    result.fixCommand = killProcessFixCommand(pid);
    result.severity = DiagnosticSeverity::warning;
    return result;
}

QString DiagnosticService::hungProcessLogLine(qint32 pid, double cpu)
{
    return localized(QStringLiteral("diagnosticHeuristic.hungProcess.logDetected"),
                     {QVariant::fromValue<qint64>(pid), QVariant::fromValue<qint64>(qint64(std::trunc(cpu)))});
}

QString DiagnosticService::freePortFixCommand()
{
    // Kills every listener on the TCP port in $PORT; xargs -r runs nothing when lsof finds none.
    return QStringLiteral("lsof -t -iTCP:\"$PORT\" -sTCP:LISTEN | xargs -r kill -9");
}

QString DiagnosticService::killProcessFixCommand(qint32 pid)
{
    return QStringLiteral("kill -9 %1").arg(pid);
}

std::optional<QString> DiagnosticService::fixName(const QString &command)
{
    // Compared by exact text, so only commands built here are named; the kill prefix matches any
    // pid.
    if (command == freePortFixCommand())
        return localized(QStringLiteral("diagnosticHeuristic.portInUse.fixName"));
    if (command.startsWith(QLatin1String("kill -9 ")))
        return localized(QStringLiteral("diagnosticHeuristic.hungProcess.fixName"));
    // Each folder fix is rebuilt with inFolder to compare, so names follow the same table the
    // commands came from.
    for (const auto &[heuristic, fix] : folderFixes)
        if (command == inFolder(fix))
            return localized(key(heuristic, "fixName"));
    return std::nullopt;
}
