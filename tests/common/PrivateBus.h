#pragma once

#include "common/DbusDaemon.h"

#include <QProcess>
#include <QString>

// A private D-Bus session bus for one test: its own dbus-daemon, ended when
// this object goes. address() is empty when the daemon could not start.
class PrivateBus
{
public:
    PrivateBus() : m_address(DbusDaemon::start(m_daemon, {QStringLiteral("--session")})) {}
    ~PrivateBus() { DbusDaemon::stop(m_daemon); }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};
