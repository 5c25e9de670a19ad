#include "entry/DesktopAppearance.h"

#include "widgets/AppStyle.h"
#include "widgets/Palette.h"

#include <QGuiApplication>

DesktopAppearance::DesktopAppearance(AppearanceManager &manager, const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_portal(bus)
    , m_effective(manager, m_portal)
{
    // The desktop's own palette, read before ours replaces it, is the
    // fallback where the portal states no preference.
    m_effective.setPlatformPaletteDark(Palette::isDark(QGuiApplication::palette()));
    AppStyle::apply(m_effective.isDark());
    connect(&m_effective, &EffectiveAppearance::darkChanged, this, [](bool dark) { AppStyle::apply(dark); });
    m_portal.start();
}
