#pragma once

#include "widgets/SegmentedPicker.h"

#include <QList>

// The health-check interval segments ("10s", "30s", "60s", in seconds),
// one routine for the General pane's default and the service editor.
namespace HealthIntervals {

QList<SegmentedPicker::Option> options();

} // namespace HealthIntervals
