#pragma once

#include <QString>

// Where the desktop's portals answer on the session bus: one service and
// object for all of them, each portal an interface of its own.
namespace DesktopPortal {

inline QString service()
{
    return QStringLiteral("org.freedesktop.portal.Desktop");
}

inline QString path()
{
    return QStringLiteral("/org/freedesktop/portal/desktop");
}

} // namespace DesktopPortal
