/*
 * Combines the stored appearance mode, the portal's color scheme and the platform palette into one
 * dark flag, and the portal's animation setting into reduce-motion. A mode change, either portal
 * signal or setPlatformPaletteDark reruns update(), which emits only the flags that changed.
 */
#include "app/EffectiveAppearance.h"

#include "app/AppearanceManager.h"
#include "platform/Diagnostics.h"

EffectiveAppearance::EffectiveAppearance(AppearanceManager &manager, DesktopSettingsPortal &portal, QObject *parent)
    : QObject(parent)
    , m_manager(manager)
    , m_portal(portal)
{
    connect(&manager, &AppearanceManager::modeChanged, this, &EffectiveAppearance::update);
    connect(&portal, &DesktopSettingsPortal::colorSchemeChanged, this, &EffectiveAppearance::update);
    connect(&portal, &DesktopSettingsPortal::animationsEnabledChanged, this, &EffectiveAppearance::update);
    // The starting values are set here without emitting, so listeners should read them after
    // construction.
    m_dark = resolveDark(manager.mode(), portal.colorScheme(), m_platformPaletteDark);
    // An unknown animation setting counts as enabled, so reduce-motion starts off.
    m_reduceMotion = !portal.animationsEnabled().value_or(true);
}

void EffectiveAppearance::setPlatformPaletteDark(bool dark)
{
    m_platformPaletteDark = dark;
    update();
}

bool EffectiveAppearance::resolveDark(AppearanceMode mode, std::optional<DesktopSettingsPortal::ColorScheme> scheme,
                                      bool platformPaletteDark)
{
    switch (mode) {
    case AppearanceMode::dark: return true;
    case AppearanceMode::light: return false;
    case AppearanceMode::system: break;
    }
    // In system mode an explicit portal preference wins; with no scheme or no preference the
    // palette decides, e.g. no portal answer and a dark palette gives dark.
    if (scheme == DesktopSettingsPortal::ColorScheme::preferDark)
        return true;
    if (scheme == DesktopSettingsPortal::ColorScheme::preferLight)
        return false;
    return platformPaletteDark;
}

void EffectiveAppearance::update()
{
    const bool dark = resolveDark(m_manager.mode(), m_portal.colorScheme(), m_platformPaletteDark);
    const bool reduce = !m_portal.animationsEnabled().value_or(true);
    // The log line and the signal happen only on a real change.
    if (dark != m_dark) {
        m_dark = dark;
        Diagnostics::log(u"Appearance", QStringLiteral("effective=%1").arg(dark ? u"dark" : u"light"));
        Q_EMIT darkChanged(dark);
    }
    if (reduce != m_reduceMotion) {
        m_reduceMotion = reduce;
        Q_EMIT reduceMotionChanged(reduce);
    }
}
