#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

#include <optional>

// The two desktop preferences the program follows, read from the settings
// portal (org.freedesktop.portal.Settings) and kept current through its
// SettingChanged signal. Every call is asynchronous: until the portal has
// answered, or when there is none, a value is absent and callers use their
// fallback.
class DesktopSettingsPortal : public QObject
{
    Q_OBJECT
public:
    // The portal's "color-scheme" values.
    enum class ColorScheme { noPreference = 0, preferDark = 1, preferLight = 2 };

    explicit DesktopSettingsPortal(const QDBusConnection &bus, QObject *parent = nullptr);

    // Asks for both values and subscribes to changes. Call once.
    void start();

    std::optional<ColorScheme> colorScheme() const { return m_colorScheme; }
    // org.gnome.desktop.interface enable-animations; false means reduce motion.
    std::optional<bool> animationsEnabled() const { return m_animationsEnabled; }

Q_SIGNALS:
    void colorSchemeChanged();
    void animationsEnabledChanged();

private Q_SLOTS:
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void read(const QString &nameSpace, const QString &key);
    void apply(const QString &nameSpace, const QString &key, const QVariant &value);

    QDBusConnection m_bus;
    std::optional<ColorScheme> m_colorScheme;
    std::optional<bool> m_animationsEnabled;
    bool m_reportedMissing = false;
};
