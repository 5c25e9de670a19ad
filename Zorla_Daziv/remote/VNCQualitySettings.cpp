#include "remote/VNCQualitySettings.h"

#include "platform/AppSettings.h"
#include "l10n/TextLookup.h"

namespace {

// A stored integer; a text that is no integer is unusable.
std::optional<qint64> storedInteger(const Preference<qint64> &preference)
{
    return PreferenceText<qint64>::read(AppSettings::text(preference).value_or(QString()));
}

// Present: true for "true", "yes" or a non-zero number; anything else false.
bool storedSwitch(const Preference<bool> &preference)
{
    const std::optional<QString> stored = AppSettings::text(preference);
    if (!stored)
        return preference.defaultValue();
    const QString text = stored->trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("yes"))
        return true;
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok && number != 0;
}

} // namespace

QList<PreferenceKey> VNCQualitySettings::keys()
{
    return {Preferences::vncEncodingProfile, Preferences::vncColorDepth, Preferences::vncInputMode, Preferences::vncScalingEnabled,
            Preferences::vncUseDisplayLink, Preferences::vncClipboardEnabled, Preferences::vncShared};
}

VNCQualitySettings VNCQualitySettings::load()
{
    VNCQualitySettings s;
    if (AppSettings::contains(Preferences::vncEncodingProfile))
        s.encodingProfile = fromString<EncodingProfile>(AppSettings::value(Preferences::vncEncodingProfile)).value_or(EncodingProfile::fast);
    // Presence is tested apart from the value: a stored 0 or false counts.
    if (AppSettings::contains(Preferences::vncColorDepth))
        s.colorDepth = storedInteger(Preferences::vncColorDepth) == 16 ? ColorDepth::medium : ColorDepth::high;
    if (AppSettings::contains(Preferences::vncInputMode)) {
        const std::optional<qint64> raw = storedInteger(Preferences::vncInputMode);
        s.inputMode = (raw ? inputModeFromRaw(*raw) : std::nullopt).value_or(InputMode::shortcutsIfNotInUse);
    }
    s.isScalingEnabled = storedSwitch(Preferences::vncScalingEnabled);
    s.useDisplayLink = storedSwitch(Preferences::vncUseDisplayLink);
    s.isClipboardRedirectionEnabled = storedSwitch(Preferences::vncClipboardEnabled);
    s.isShared = storedSwitch(Preferences::vncShared);
    return s;
}

void VNCQualitySettings::resetToDefaults()
{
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
        return {E::zrle, E::copyRect, E::hextile, E::tight, E::zlib, E::raw};
    case EncodingProfile::bestCompression:
        return {E::tight, E::zrle, E::copyRect, E::hextile, E::zlib, E::raw};
    case EncodingProfile::raw:
        return {E::copyRect, E::raw};
    case EncodingProfile::appleOnly:
        return {E::zrle, E::copyRect, E::hextile, E::raw};
    }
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
    return InputMode(raw);
}

QString VNCQualitySettings::displayName(EncodingProfile profile)
{
    return localized(QStringLiteral("remote.encoding.") + toString(profile));
}

QString VNCQualitySettings::displayName(InputMode mode)
{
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
