// Linked into the test folders whose tests need root of their own
// (zorla_add_test_folder's USER_NAMESPACE): run by another user than root,
// the test process becomes root of a user namespace of its own, with a mount
// namespace of its own, before main() starts a thread, as `unshare -rm`
// does. There ApiTest::enterPrivateNetwork can make a network namespace later
// and a test may mount a small file system or bind a file over another,
// seen by this process and its children only. The kernel takes a process
// into a new user namespace only while it has one thread.
//
// Built with ZORLA_TEST_PID_NAMESPACE (PID_NAMESPACE), the tests also run
// in a process-number namespace of their own, as its second process, with
// /proc of that namespace: there a test may choose the number the next
// process gets (/proc/sys/kernel/ns_last_pid), which only the namespace's
// processes get; ZORLA_TEST_OWN_PID_NAMESPACE says it is so. Root enters one
// too, with a mount namespace for its /proc: in the machine's, the numbers
// a test hands out again would go to other test runs beside it. The first
// process reaps what the tests leave behind, and everything in the
// namespace ends with them.
#include <QByteArray>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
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

// Becomes root of a new user namespace with a mount namespace of its own;
// false, with the reason in ZORLA_TEST_NO_USER_NAMESPACE, when the kernel
// refused.
bool enterUserNamespace()
{
    const QByteArray uid = QByteArray::number(::geteuid());
    const QByteArray gid = QByteArray::number(::getegid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        // Said by the tests that skip for want of it.
        ::setenv("ZORLA_TEST_NO_USER_NAMESPACE", std::strerror(errno), 1);
        return false;
    }
    if (!writeWhole("/proc/self/setgroups", "deny") || !writeWhole("/proc/self/uid_map", "0 " + uid + " 1")
        || !writeWhole("/proc/self/gid_map", "0 " + gid + " 1")) {
        ::setenv("ZORLA_TEST_NO_USER_NAMESPACE", "this user could not be mapped in it", 1);
        return false;
    }
    // What the tests mount stays in this namespace.
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    return true;
}

#ifdef ZORLA_TEST_PID_NAMESPACE

// What the namespace's first process tells the one outside: the tests'
// wait status, or why no /proc could be mounted.
struct Outcome {
    enum Kind : int { ended, noProc } kind;
    int value; // a wait status, or an errno
};

void send(int fd, Outcome outcome)
{
    while (::write(fd, &outcome, sizeof outcome) < 0 && errno == EINTR) {
    }
}

// The namespace's first process: mounts its /proc, starts the tests and
// reaps every process until they end. Returns only in the tests' process.
void runAsFirstProcess(int report)
{
    // Ends when the process outside does (a test run that is killed).
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        send(report, {Outcome::noProc, errno});
        ::_exit(0);
    }
    const pid_t tests = ::fork();
    if (tests == 0) {
        ::close(report);
        ::setenv("ZORLA_TEST_OWN_PID_NAMESPACE", "1", 1);
        return;
    }
    int status = 0;
    if (tests < 0) {
        status = 1 << 8;
    } else {
        for (;;) {
            int any = 0;
            const pid_t ended = ::waitpid(-1, &any, 0);
            if (ended == tests) {
                status = any;
                break;
            }
            if (ended < 0 && errno != EINTR)
                break;
        }
    }
    send(report, {Outcome::ended, status});
    ::_exit(0);
}

// Runs the tests in a new process-number namespace and ends this process as
// they end; returns when no /proc could be mounted there, the tests then to
// run here without one.
void runInPidNamespace()
{
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::setenv("ZORLA_TEST_NO_PID_NAMESPACE", std::strerror(errno), 1);
        return;
    }
    // clone() rather than unshare(): this process keeps making its children
    // in its own namespace, should the new one not do.
    const long first = ::syscall(SYS_clone, CLONE_NEWPID | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (first == 0) {
        ::close(report[0]);
        runAsFirstProcess(report[1]);
        return;
    }
    ::close(report[1]);
    if (first < 0) {
        ::setenv("ZORLA_TEST_NO_PID_NAMESPACE", std::strerror(errno), 1);
        ::close(report[0]);
        return;
    }
    int status = 0;
    while (::waitpid(pid_t(first), &status, 0) < 0 && errno == EINTR) {
    }
    Outcome outcome {Outcome::ended, status};
    ssize_t got;
    while ((got = ::read(report[0], &outcome, sizeof outcome)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (got == ssize_t(sizeof outcome) && outcome.kind == Outcome::noProc) {
        ::setenv("ZORLA_TEST_NO_PID_NAMESPACE", std::strerror(outcome.value), 1);
        return;
    }
    if (got == ssize_t(sizeof outcome))
        status = outcome.value;
    if (WIFSIGNALED(status)) {
        // Ends as the tests did, so the runner reports the same crash.
        std::signal(WTERMSIG(status), SIG_DFL);
        ::raise(WTERMSIG(status));
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

#endif

#ifdef ZORLA_TEST_PID_NAMESPACE

// Root needs no user namespace: a mount namespace keeps the pid
// namespace's /proc from the machine.
bool enterMountNamespace()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        ::setenv("ZORLA_TEST_NO_PID_NAMESPACE", std::strerror(errno), 1);
        return false;
    }
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    return true;
}

#endif

struct RootInUserNamespace {
    RootInUserNamespace()
    {
        const bool root = ::geteuid() == 0;
#ifdef ZORLA_TEST_PID_NAMESPACE
        if (root ? enterMountNamespace() : enterUserNamespace())
            runInPidNamespace();
#else
        if (!root)
            enterUserNamespace();
#endif
    }
};

const RootInUserNamespace enteredAtStart;

} // namespace
