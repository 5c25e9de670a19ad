#pragma once

#include "state/EnumNames.h"
#include "state/StreamRule.h"

// The starting points offered when the user creates a rule.
enum class StreamRuleTemplate { portConflict, slowResponse, buildComplete, errorSpike, serviceSilent, debugMarker, memoryWarning };

template <>
struct EnumNames<StreamRuleTemplate> {
    using T = StreamRuleTemplate;
    static constexpr EnumName<T> table[] = {
        {T::portConflict, "portConflict"}, {T::slowResponse, "slowResponse"},   {T::buildComplete, "buildComplete"},
        {T::errorSpike, "errorSpike"},     {T::serviceSilent, "serviceSilent"}, {T::debugMarker, "debugMarker"},
        {T::memoryWarning, "memoryWarning"},
    };
};

namespace StreamRuleTemplates {

// "streamRuleTemplate.<raw value>", localised.
QString displayName(StreamRuleTemplate kind);
// A new, unsaved rule with fresh ids; texts localised now.
StreamRule makeRule(StreamRuleTemplate kind);

} // namespace StreamRuleTemplates
