/*
 * Maps a probe's status or a verdict's signal to one of three looks: a symbol name, a glyph and a
 * colour. Both overloads share the three builders below, so equal levels always look alike.
 */
#include "widgets/diagnosis/StatusLook.h"

namespace {

StatusLook ok()
{
    return {QStringLiteral("checkmark.circle.fill"), QStringLiteral("\u2714"), QColor(0x2E, 0xA0, 0x43)};
}
StatusLook warning()
{
    return {QStringLiteral("exclamationmark.triangle.fill"), QStringLiteral("\u26A0"), QColor(0xD9, 0x8C, 0x00)};
}
StatusLook failure()
{
    return {QStringLiteral("xmark.octagon.fill"), QStringLiteral("\u2716"), QColor(0xD9, 0x30, 0x25)};
}

} // namespace

StatusLook StatusLook::of(ProbeResult::Status status)
{
    switch (status) {
    case ProbeResult::Status::ok:
        return ok();
    case ProbeResult::Status::warning:
        return warning();
    case ProbeResult::Status::fail:
        break;
    }
    // Fail, and any value matching no case above, ends here, so every status gets a look without a
    // default branch.
    return failure();
}

StatusLook StatusLook::of(DiagnosticVerdict::Signal signal)
{
    switch (signal) {
    case DiagnosticVerdict::Signal::ok:
        return ok();
    case DiagnosticVerdict::Signal::warning:
        return warning();
    case DiagnosticVerdict::Signal::fail:
        break;
    }
    return failure();
}
