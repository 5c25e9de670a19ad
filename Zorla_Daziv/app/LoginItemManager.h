#pragma once

#include "platform/AutostartEntry.h"

#include <QObject>

// The launch-at-login switch. Whether it is on is always read back from the
// autostart file, at creation, on refresh and after every change. Made at
// every start, before any window and headless too, so an entry an earlier
// version wrote moves to the current name at once.
class LoginItemManager : public QObject
{
    Q_OBJECT
public:
    explicit LoginItemManager(const AutostartEntry &entry, QObject *parent = nullptr);

    // This user's autostart entry for the installed program.
    static AutostartEntry userEntry();

    bool isEnabled() const { return m_enabled; }
    // False when there is no installed program to start at login.
    bool isAvailable() const { return !m_entry.executablePath().isEmpty(); }
    void setEnabled(bool enabled);
    void refresh();

    // The name of a status in the "[LoginItem]" lines.
    static QString statusName(AutostartEntry::Status status);

Q_SIGNALS:
    void isEnabledChanged(bool enabled);

private:
    bool readEnabled() const;
    void store(bool enabled);

    AutostartEntry m_entry;
    bool m_enabled = false;
};
