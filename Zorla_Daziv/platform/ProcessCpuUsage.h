#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>

// Processor use of one process, measured from /proc. `ps -o %cpu` on Linux
// gives the average over the process's whole life, which hides a process
// that has just started spinning, so this samples the process's CPU time
// twice and divides by the time between.
namespace ProcessCpuUsage {

// The percentage of one core the process used during `window` (above 100
// for a process busy on several cores). Nothing when the process does not
// exist, ends or is replaced by another of the same id meanwhile, or /proc
// cannot be read. Blocks for the window: call it off the main thread.
std::optional<double> sample(qint64 pid, std::chrono::milliseconds window = std::chrono::seconds(1));

} // namespace ProcessCpuUsage
