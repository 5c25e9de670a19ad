/*
 * Narrows the last process scan to what the picker shows, in stages. The services' process ids are
 * gathered and their processes dropped; the rest are cut to the selected tab through the shared
 * matcher, then to the search text. The remaining helpers name a row, tell build-folder rule tabs
 * apart and read a typed process id.
 */
#include "picker/PickerListing.h"

#include "state/ProcessFilterMatcher.h"
#include "state/ServiceStatus.h"

#include <algorithm>
#include <limits>

namespace PickerListing {

QSet<qint32> managedPids(const QList<ServiceStatus> &services)
{
    QSet<qint32> pids;
    for (const ServiceStatus &service : services) {
        // Services with no pid add nothing, and pids shared by several services collapse in the
        // set.
        if (service.pid)
            pids.insert(*service.pid);
    }
    return pids;
}

QList<AttachedProcess> unmanaged(const QList<AttachedProcess> &processes, const QSet<qint32> &managed)
{
    QList<AttachedProcess> kept;
    kept.reserve(processes.size());
    for (const AttachedProcess &process : processes) {
        if (!managed.contains(process.pid))
            kept.append(process);
    }
    return kept;
}

QList<AttachedProcess> ofTab(const QList<AttachedProcess> &unmanagedProcesses, const PickerTab &tab,
                             const QList<ProcessFilterRule> &rules, ProcessFilterMatcher &matcher)
{
    switch (tab.kind) {
    case PickerTab::Kind::pid:
        return {};
    case PickerTab::Kind::all:
        return unmanagedProcesses;
    case PickerTab::Kind::rule:
        break;
    }
    const auto rule = std::find_if(rules.begin(), rules.end(),
                                   [&](const ProcessFilterRule &r) { return r.id == tab.ruleId; });
    if (rule == rules.end())
        return unmanagedProcesses;
    QList<AttachedProcess> matching;
    for (const AttachedProcess &process : unmanagedProcesses) {
        if (matcher.matches(process, *rule))
            matching.append(process);
    }
    return matching;
}

QList<AttachedProcess> filtered(const QList<AttachedProcess> &processes, const QString &filter)
{
    if (filter.isEmpty())
        return processes;
    // Both sides are lower-cased, so "Py" matches a process named "python3".
    const QString query = filter.toLower();
    QList<AttachedProcess> kept;
    for (const AttachedProcess &process : processes) {
        if (process.name.toLower().contains(query) || process.command.toLower().contains(query)
            || QString::number(process.port.value_or(0)).contains(query)
            || QString::number(process.pid).contains(query))
            kept.append(process);
    }
    return kept;
}

QString displayName(const AttachedProcess &process)
{
    // A build-folder project name in the command line wins over the process name.
    if (const std::optional<QString> project = ProcessFilterRule::derivedDataProjectName(process.command))
        return *project;
    // For example, "/usr/bin/node" shows "node", and a name with no slash shows whole.
    const qsizetype slash = process.name.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? process.name.mid(slash + 1) : process.name;
}

bool isDerivedDataRule(const PickerTab &tab, const QList<ProcessFilterRule> &rules)
{
    if (tab.kind != PickerTab::Kind::rule)
        return false;
    // The first rule with the tab's id decides; no such rule gives false.
    for (const ProcessFilterRule &rule : rules) {
        if (rule.id == tab.ruleId)
            return rule.filterType == ProcessFilterRule::FilterType::derivedData;
    }
    return false;
}

std::optional<qint32> parsePid(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // Only spaces and tabs are trimmed, so a newline makes the text fail below.
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    qsizetype at = begin;
    bool negative = false;
    if (at < end && (text.at(at) == QLatin1Char('+') || text.at(at) == QLatin1Char('-'))) {
        negative = text.at(at) == QLatin1Char('-');
        ++at;
    }
    // Empty text, all blanks, or a lone sign gives nothing.
    if (at == end)
        return std::nullopt;
    qint64 value = 0;
    for (; at < end; ++at) {
        const char16_t c = text.at(at).unicode();
        // Only ASCII digits: other scripts' digits are no process id.
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // The check runs per digit, so long input cannot overflow the 64-bit value. "2147483648"
        // passes here, since it is max+1, and is rejected by the range check after the loop.
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return std::nullopt;
    }
    // A sign is accepted so "+12" reads as 12; any negative value, like "0", then fails the
    // at-least-1 check.
    if (negative)
        value = -value;
    if (value > std::numeric_limits<qint32>::max() || value < 1)
        return std::nullopt;
    return qint32(value);
}

} // namespace PickerListing
