#pragma once

#include "app/EffectiveAppearance.h"
#include "platform/DesktopSettingsPortal.h"

#include <QDBusConnection>
#include <QObject>

class AppearanceManager;

// Keeps the application's look in step with the effective appearance: the
// Fusion style with our light or dark palette, switched whenever the stored
// mode or the desktop's colour scheme changes.
class DesktopAppearance : public QObject
{
    Q_OBJECT
public:
    DesktopAppearance(AppearanceManager &manager, const QDBusConnection &bus, QObject *parent = nullptr);

    EffectiveAppearance &effective() { return m_effective; }
    DesktopSettingsPortal &portal() { return m_portal; }

private:
    DesktopSettingsPortal m_portal;
    EffectiveAppearance m_effective;
};
