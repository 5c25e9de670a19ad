#pragma once

#include <QFile>
#include <QString>

#include <linux/capability.h>
#include <sys/syscall.h>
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

// Turns one right of root (CAP_…) off or on for this thread: a test that
// must see what a user without it sees. False when the thread does not
// hold it to begin with.
inline bool setCapability(unsigned capability, bool on)
{
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] {};
    const unsigned word = capability / 32;
    const quint32 bit = quint32(1) << (capability % 32);
    if (word > 1 || ::syscall(SYS_capget, &header, data) != 0 || !(data[word].permitted & bit))
        return false;
    if (on)
        data[word].effective |= bit;
    else
        data[word].effective &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

// Why a test that needs root of its own namespaces cannot have it here,
// for its skip: this user, in a folder that enters none, or the kernel's
// refusal (see RootInUserNamespace.cpp); `what` is what needs it.
inline QString notRootHere(const QString &what)
{
    const QString refused = qEnvironmentVariable("ZORLA_TEST_NO_USER_NAMESPACE");
    if (::geteuid() != 0)
        return what + QStringLiteral(" needs root, or a user namespace: ")
            + (refused.isEmpty() ? QStringLiteral("this test folder enters none (USER_NAMESPACE)")
                                 : QStringLiteral("the kernel refused one (%1)").arg(refused));
    return what + QStringLiteral(" did not work here, as root");
}

} // namespace TestPrivileges
