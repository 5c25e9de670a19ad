#pragma once

#include <QUuid>

// Ids for records made by the thousand (log entries, rule activity, timeline
// entries): random version-4 UUIDs drawn from a seed the process takes once
// from the kernel, plus a counter, so making one costs no system call. Ids
// of one process never repeat (2^62 of them); those of two processes differ
// by their 122-bit random seeds. Safe on any thread.
namespace FreshId {

QUuid make();

} // namespace FreshId
