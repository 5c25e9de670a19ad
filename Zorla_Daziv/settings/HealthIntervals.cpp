#include "settings/HealthIntervals.h"

#include "l10n/NumberTexts.h"

namespace HealthIntervals {

QList<SegmentedPicker::Option> options()
{
    // Seconds as the chosen language writes them ("10s", "10 s", "10秒").
    return {{NumberTexts::seconds(10), 10.0}, {NumberTexts::seconds(30), 30.0}, {NumberTexts::seconds(60), 60.0}};
}

} // namespace HealthIntervals
