#include "app/LoginItemManager.h"

#include "platform/Diagnostics.h"
#include "platform/InstallLayout.h"

#include <QCoreApplication>
#include <QStandardPaths>

LoginItemManager::LoginItemManager(const AutostartEntry &entry, QObject *parent)
    : QObject(parent)
    , m_entry(entry)
{
    // An entry an earlier version wrote moves to the current name first, so
    // the switch reads the same as before.
    QString error;
    switch (m_entry.migrateLegacy(&error)) {
    case AutostartEntry::Migration::nothing:
        break;
    case AutostartEntry::Migration::migrated:
        Diagnostics::console(u"LoginItem", QStringLiteral("moved the autostart entry %1 to %2")
                                               .arg(m_entry.legacyFilePath(), m_entry.filePath()));
        break;
    case AutostartEntry::Migration::failed:
        Diagnostics::console(u"LoginItem", QStringLiteral("❌ failed to move the autostart entry %1: %2")
                                               .arg(m_entry.legacyFilePath(), error));
        break;
    }
    m_enabled = readEnabled();
}

AutostartEntry LoginItemManager::userEntry()
{
    // The installed program, as its desktop entry starts it, even when this
    // copy runs from a build folder; no entry when none is installed.
    return AutostartEntry(AutostartEntry::defaultFilePath(),
                          InstallLayout::installedProgram(QCoreApplication::applicationDirPath(),
                                                          QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)));
}

QString LoginItemManager::statusName(AutostartEntry::Status status)
{
    switch (status) {
    case AutostartEntry::Status::notRegistered: return QStringLiteral("notRegistered");
    case AutostartEntry::Status::enabled: return QStringLiteral("enabled");
    case AutostartEntry::Status::notFound: return QStringLiteral("notFound");
    }
    return {};
}

bool LoginItemManager::readEnabled() const
{
    return m_entry.status() == AutostartEntry::Status::enabled;
}

void LoginItemManager::store(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Q_EMIT isEnabledChanged(enabled);
}

void LoginItemManager::refresh()
{
    store(readEnabled());
}

void LoginItemManager::setEnabled(bool enabled)
{
    if (readEnabled() == enabled) {
        store(enabled);
        return;
    }
    QString error;
    const bool ok = enabled ? m_entry.install(&error) : m_entry.remove(&error);
    const AutostartEntry::Status now = m_entry.status();
    // The file decides, also after a success: a change that did not take is
    // shown as it is.
    store(now == AutostartEntry::Status::enabled);
    if (ok) {
        Diagnostics::console(u"LoginItem", QStringLiteral("%1 successfully (status=%2)")
                                               .arg(enabled ? u"registered" : u"unregistered", statusName(now)));
    } else {
        Diagnostics::console(u"LoginItem", QStringLiteral("❌ failed to %1: %2 (real status=%3)")
                                               .arg(enabled ? u"register" : u"unregister", error, statusName(now)));
    }
}
