#pragma once

#include "state/StreamRule.h"

#include <QList>

// The one-time changes to stored rules, each guarded by its flag in the
// settings and setting it when it ran. Each change prints one console line.
namespace StreamRuleMigrations {

// Appends every default rule whose name no stored rule has.
QList<StreamRule> seedDefaultRules(const QList<StreamRule> &rules);

// Patches the broken slow-response pattern, switches the port-in-use rule
// off once, then moves it to the built-in port kill and switches it on again.
QList<StreamRule> applyFixes(const QList<StreamRule> &rules);

// The one-time changes for the rules as loaded: the fixes to the stored
// rules, then the seeding of missing defaults, which are current and so
// never fixed. Defaults made just now (no rules file) are current as a
// whole: they pass unchanged and every flag is set.
QList<StreamRule> migrate(const QList<StreamRule> &rules, bool defaultsMadeNow);

} // namespace StreamRuleMigrations
