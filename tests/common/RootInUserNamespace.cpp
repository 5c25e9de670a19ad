// Linked into the test folders whose tests need a network of their own
// (zorla_add_test_folder's USER_NAMESPACE): run by another user than root,
// the test process becomes root of a user namespace of its own before main()
// starts a thread, as `unshare -r` does, so ApiTest::enterPrivateNetwork can
// make its network namespace later. The kernel takes a process into a new
// user namespace only while it has one thread.
#include <QByteArray>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {

bool writeWhole(const char *path, const QByteArray &text)
{
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return written;
}

struct RootInUserNamespace {
    RootInUserNamespace()
    {
        if (::geteuid() == 0)
            return;
        const QByteArray uid = QByteArray::number(::geteuid());
        const QByteArray gid = QByteArray::number(::getegid());
        if (::unshare(CLONE_NEWUSER) != 0) {
            // Said by the tests that skip for want of it.
            ::setenv("ZORLA_TEST_NO_USER_NAMESPACE", std::strerror(errno), 1);
            return;
        }
        if (!writeWhole("/proc/self/setgroups", "deny") || !writeWhole("/proc/self/uid_map", "0 " + uid + " 1")
            || !writeWhole("/proc/self/gid_map", "0 " + gid + " 1"))
            ::setenv("ZORLA_TEST_NO_USER_NAMESPACE", "this user could not be mapped in it", 1);
    }
};

const RootInUserNamespace enteredAtStart;

} // namespace
