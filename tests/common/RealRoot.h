#pragma once

#include <QFile>

#include <unistd.h>

namespace TestPrivileges {

// Root of the machine, not of a user namespace a test entered (see
// ApiTest::enterPrivateNetwork): only the real one can act as another user,
// give a file away or mount where everyone sees it.
inline bool isRealRoot()
{
    if (::geteuid() != 0)
        return false;
    QFile map(QStringLiteral("/proc/self/uid_map"));
    if (!map.open(QIODevice::ReadOnly))
        return false;
    // The first namespace maps every id to itself.
    return map.readAll().simplified() == "0 0 4294967295";
}

} // namespace TestPrivileges
