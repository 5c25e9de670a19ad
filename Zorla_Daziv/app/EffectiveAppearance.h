#pragma once

#include "app/AppearanceMode.h"
#include "platform/DesktopSettingsPortal.h"

#include <QObject>

#include <optional>

class AppearanceManager;

// The one "effective dark" flag every view and the status item follow, and
// whether the desktop asks to reduce motion. Dark comes from the stored
// mode; in system mode from the portal's colour scheme, and where that has
// no preference from the lightness of the desktop's own palette, which the
// GUI reports.
class EffectiveAppearance : public QObject
{
    Q_OBJECT
public:
    EffectiveAppearance(AppearanceManager &manager, DesktopSettingsPortal &portal, QObject *parent = nullptr);

    bool isDark() const { return m_dark; }
    bool reduceMotion() const { return m_reduceMotion; }

    // The fallback for system mode: whether the desktop's palette is dark.
    void setPlatformPaletteDark(bool dark);

    static bool resolveDark(AppearanceMode mode, std::optional<DesktopSettingsPortal::ColorScheme> scheme,
                            bool platformPaletteDark);

Q_SIGNALS:
    void darkChanged(bool dark);
    void reduceMotionChanged(bool reduce);

private:
    void update();

    AppearanceManager &m_manager;
    DesktopSettingsPortal &m_portal;
    bool m_platformPaletteDark = false;
    bool m_dark = false;
    bool m_reduceMotion = false;
};
