#pragma once

#include <QDBusConnection>
#include <QString>

// What the desktop's screen readers are told on the accessibility bus
// beyond what Qt's bridge passes on. The bridge turns a change of a widget's
// state into an event for a few states only (checked, focused, enabled,
// active); a change of whether a menu button's menu is open it drops. Such
// an event goes out here on the bridge's own connection, so a reader takes
// it for the same object as the rest of what it hears of it.
namespace AccessibilityBus {

// The bridge's connection to the accessibility bus: Qt's bridge names it
// "a11y". Not connected while no reader turned the bridge on.
QDBusConnection connection();

// Tells a state of the object whose QAccessible id is `objectId` turned on
// or off ("expanded"), as the bridge tells the states it passes on. False
// when it could not be sent (no connection).
bool tellState(const QDBusConnection &bus, quint32 objectId, const QString &state, bool on);

} // namespace AccessibilityBus
