/*
 * Maps the seven VNC preferences to and from a value. load reads each key with a fallback for
 * unreadable text, store writes them back as a profile name and plain numbers, and resetToDefaults
 * removes them so the next load sees the table's defaults. The encoding profile then chooses which
 * RFB frame encodings are offered, and display names come from localized text keys.
 */
#include "remote/VNCQualitySettings.h"

#include "platform/AppSettings.h"
#include "l10n/TextLookup.h"

QList<PreferenceKey> VNCQualitySettings::keys()
{
    return {Preferences::vncEncodingProfile, Preferences::vncColorDepth, Preferences::vncInputMode, Preferences::vncScalingEnabled,
            Preferences::vncUseDisplayLink, Preferences::vncClipboardEnabled, Preferences::vncShared};
}

VNCQualitySettings VNCQualitySettings::load()
{
    // Each key as the preferences table reads it (a missing or unreadable
    // text is the table's default), so the Remote pane and a session agree.
    VNCQualitySettings s;
    s.encodingProfile = fromString<EncodingProfile>(AppSettings::value(Preferences::vncEncodingProfile)).value_or(EncodingProfile::fast);
    // Any value but 16 gives high colour, so an unexpected number such as 32 still loads;
    // colorDepthFromRaw instead answers nullopt for it.
    s.colorDepth = AppSettings::value(Preferences::vncColorDepth) == 16 ? ColorDepth::medium : ColorDepth::high;
    s.inputMode = inputModeFromRaw(AppSettings::value(Preferences::vncInputMode)).value_or(InputMode::shortcutsIfNotInUse);
    s.isScalingEnabled = AppSettings::value(Preferences::vncScalingEnabled);
    s.useDisplayLink = AppSettings::value(Preferences::vncUseDisplayLink);
    s.isClipboardRedirectionEnabled = AppSettings::value(Preferences::vncClipboardEnabled);
    s.isShared = AppSettings::value(Preferences::vncShared);
    return s;
}

VNCQualitySettings VNCQualitySettings::recommended()
{
    VNCQualitySettings s;
    s.colorDepth = ColorDepth::medium;
    return s;
}

void VNCQualitySettings::store() const
{
    AppSettings::setValue(Preferences::vncEncodingProfile, toString(encodingProfile));
    // Stored as the enum's own value, 16 or 24, which load compares against 16; inputMode likewise
    // as 0 to 3.
    AppSettings::setValue(Preferences::vncColorDepth, qint64(colorDepth));
    AppSettings::setValue(Preferences::vncInputMode, qint64(inputMode));
    AppSettings::setValue(Preferences::vncScalingEnabled, isScalingEnabled);
    AppSettings::setValue(Preferences::vncUseDisplayLink, useDisplayLink);
    AppSettings::setValue(Preferences::vncClipboardEnabled, isClipboardRedirectionEnabled);
    AppSettings::setValue(Preferences::vncShared, isShared);
}

void VNCQualitySettings::resetToDefaults()
{
    // Removing rather than writing the defaults lets the preferences table decide what load
    // returns next.
    for (const PreferenceKey &key : keys())
        AppSettings::remove(key);
}

QList<VNCQualitySettings::FrameEncoding> VNCQualitySettings::frameEncodings() const
{
    return frameEncodings(encodingProfile);
}

QList<VNCQualitySettings::FrameEncoding> VNCQualitySettings::frameEncodings(EncodingProfile profile)
{
    using E = FrameEncoding;
    switch (profile) {
    case EncodingProfile::fast:
        // Every list ends in raw, the encoding every RFB server supports; appleOnly leaves out
        // tight and zlib.
        return {E::zrle, E::copyRect, E::hextile, E::tight, E::zlib, E::raw};
    case EncodingProfile::bestCompression:
        return {E::tight, E::zrle, E::copyRect, E::hextile, E::zlib, E::raw};
    case EncodingProfile::raw:
        return {E::copyRect, E::raw};
    case EncodingProfile::appleOnly:
        return {E::zrle, E::copyRect, E::hextile, E::raw};
    }
    // Reached only for a value outside the four named profiles, which gets an empty list.
    return {};
}

std::optional<VNCQualitySettings::ColorDepth> VNCQualitySettings::colorDepthFromRaw(qint64 raw)
{
    if (raw == 16)
        return ColorDepth::medium;
    if (raw == 24)
        return ColorDepth::high;
    return std::nullopt;
}

std::optional<VNCQualitySettings::InputMode> VNCQualitySettings::inputModeFromRaw(qint64 raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    // The enum's values are exactly 0 to 3, so the cast is direct: 2 becomes shortcutsAlways.
    return InputMode(raw);
}

QString VNCQualitySettings::displayName(EncodingProfile profile)
{
    // The key is built from the profile's name in the EnumNames table, e.g.
    // "remote.encoding.bestCompression".
    return localized(QStringLiteral("remote.encoding.") + toString(profile));
}

QString VNCQualitySettings::displayName(InputMode mode)
{
    // Indexed by the mode's value, so this order must stay that of InputMode's 0 to 3.
    static const char *const keys[] = {"remote.inputMode.viewOnly", "remote.inputMode.shortcutsIfNotInUse",
                                       "remote.inputMode.shortcutsAlways", "remote.inputMode.allKeysIncludingHotkeys"};
    return localized(QLatin1String(keys[int(mode)]));
}

QString VNCQualitySettings::encodingName(FrameEncoding encoding)
{
    switch (encoding) {
    case FrameEncoding::raw:
        return QStringLiteral("raw");
    case FrameEncoding::copyRect:
        return QStringLiteral("copyrect");
    case FrameEncoding::hextile:
        return QStringLiteral("hextile");
    case FrameEncoding::zlib:
        return QStringLiteral("zlib");
    case FrameEncoding::tight:
        return QStringLiteral("tight");
    case FrameEncoding::zrle:
        return QStringLiteral("zrle");
    }
    return {};
}
