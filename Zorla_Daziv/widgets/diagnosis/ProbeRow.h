#pragma once

#include "network/DiagnosticReport.h"

class QWidget;

// One probe of a report as a row: status symbol, the probe's title and its
// value (plain text: it comes from the network).
namespace ProbeRow {

QWidget *make(const ProbeResult &probe, QWidget *parent);

} // namespace ProbeRow
