/*
 * Looks up a probe kind's title by its enum name.
 */
#include "network/DiagnosticReport.h"

#include "l10n/TextLookup.h"

QString ProbeResult::title(Kind kind)
{
    return localized(QStringLiteral("remote.diagnose.probe.") + toString(kind));
}
