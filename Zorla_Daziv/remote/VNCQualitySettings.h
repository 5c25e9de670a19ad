#pragma once

#include "platform/Preferences.h"
#include "state/EnumNames.h"

#include <QList>
#include <QString>

// The seven stored VNC preferences that shape a connection, read from
// settings.ini at each connection start and shown by the Remote pane, both
// through load(). Each key is read as the preferences table reads it: a
// missing or unreadable text is the table's default; a colour depth other
// than 16 is high, an input mode outside 0 to 3 the default one.
struct VNCQualitySettings {
    enum class EncodingProfile { fast, bestCompression, raw, appleOnly };
    enum class ColorDepth { medium = 16, high = 24 };
    enum class InputMode { viewOnly = 0, shortcutsIfNotInUse = 1, shortcutsAlways = 2, allKeysIncludingHotkeys = 3 };
    // RFB frame encodings with their registry numbers.
    enum class FrameEncoding { raw = 0, copyRect = 1, hextile = 5, zlib = 6, tight = 7, zrle = 16 };

    EncodingProfile encodingProfile = EncodingProfile::fast;
    ColorDepth colorDepth = ColorDepth::high;
    InputMode inputMode = InputMode::shortcutsIfNotInUse;
    bool isScalingEnabled = true;
    bool useDisplayLink = true;
    bool isClipboardRedirectionEnabled = true;
    bool isShared = true;

    friend bool operator==(const VNCQualitySettings &, const VNCQualitySettings &) = default;

    static VNCQualitySettings load();
    // What the Remote pane's restore stores: the defaults with medium colour.
    static VNCQualitySettings recommended();
    // Writes all seven keys.
    void store() const;
    // Removes the seven keys; other "vnc." keys stay.
    static void resetToDefaults();
    // The seven keys, in the order they are read and removed.
    static QList<PreferenceKey> keys();

    // The profile's encodings in order of preference.
    QList<FrameEncoding> frameEncodings() const;
    static QList<FrameEncoding> frameEncodings(EncodingProfile profile);

    static std::optional<ColorDepth> colorDepthFromRaw(qint64 raw);
    static std::optional<InputMode> inputModeFromRaw(qint64 raw);
    static QString displayName(EncodingProfile profile);
    static QString displayName(InputMode mode);
    // The encoding's name as VNC client libraries spell it ("zrle", "copyrect"…).
    static QString encodingName(FrameEncoding encoding);
};

template <>
struct EnumNames<VNCQualitySettings::EncodingProfile> {
    using P = VNCQualitySettings::EncodingProfile;
    static constexpr EnumName<P> table[] = {
        {P::fast, "fast"}, {P::bestCompression, "bestCompression"}, {P::raw, "raw"}, {P::appleOnly, "appleOnly"}};
};
