#pragma once

#include <QHashFunctions>
#include <QUuid>

// A tab of the process picker: every process, the processes of one process
// filter rule, or the lookup by process id. Two rule tabs are the same tab
// when they name the same rule.
struct PickerTab {
    enum class Kind { all, rule, pid };

    Kind kind = Kind::all;
    QUuid ruleId; // rule tabs only

    static PickerTab all() { return {}; }
    static PickerTab pid() { return {Kind::pid, {}}; }
    static PickerTab rule(const QUuid &id) { return {Kind::rule, id}; }

    friend bool operator==(const PickerTab &a, const PickerTab &b)
    {
        return a.kind == b.kind && (a.kind != Kind::rule || a.ruleId == b.ruleId);
    }
};

inline size_t qHash(const PickerTab &tab, size_t seed = 0)
{
    return tab.kind == PickerTab::Kind::rule ? qHashMulti(seed, int(tab.kind), tab.ruleId)
                                              : qHashMulti(seed, int(tab.kind));
}
