// zorla-varuv-output: keeps a service's output when the program is gone.
//
//   zorla-varuv-output <file> <bytes per file>
//
// Copies standard input into <file> until every writer has closed it. When
// the file reaches the size it becomes <file>.1 (replacing the one before) and
// a fresh <file> takes its place, so a service never uses more than twice the
// size on disk, whoever reads the files and however slowly: nothing a reader
// does holds the rotation back or blocks the writer. The new file is put in
// place with one rename, so <file> always exists for a reader that follows it
// by name. Each file carries, as the extended attribute named by
// startAttribute, the place in the whole output where it begins (a decimal
// byte count), so a reader that fell more than a file behind can tell how
// much it missed. Hang-ups and interrupts are ignored: this ends only when the
// service and everything it started have closed their output.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

int openAppend(const std::string &path, int extraFlags)
{
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | extraFlags, 0600);
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

constexpr const char *startAttribute = "user.zorla-varuv.start";

// Where in the whole output the file begins; 0 when it does not say.
long long startOf(int fd)
{
    char text[32] = {};
    const ssize_t n = ::fgetxattr(fd, startAttribute, text, sizeof text - 1);
    return n > 0 ? std::atoll(text) : 0;
}

// Best effort: a file system without extended attributes keeps the output all
// the same; its reader then cannot count what it missed.
void setStart(int fd, long long start)
{
    const std::string text = std::to_string(start);
    ::fsetxattr(fd, startAttribute, text.data(), text.size(), 0);
}

// The full file goes to <file>.1; a new empty one, which begins where this
// one ends, replaces <file> at once.
int rotate(const std::string &path, int current, long long nextStart)
{
    const std::string previous = path + ".1";
    const std::string fresh = path + ".new";
    ::unlink(fresh.c_str());
    const int next = openAppend(fresh, O_EXCL);
    if (next < 0)
        return current; // keep writing where we are rather than lose output
    setStart(next, nextStart);
    ::unlink(previous.c_str());
    if (::link(path.c_str(), previous.c_str()) != 0 || ::rename(fresh.c_str(), path.c_str()) != 0) {
        ::close(next);
        ::unlink(fresh.c_str());
        return current;
    }
    ::close(current);
    return next;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <file> <bytes per file>\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const long long limit = std::atoll(argv[2]);
    if (limit <= 0) {
        std::fprintf(stderr, "zorla-varuv-output: bad size %s\n", argv[2]);
        return 2;
    }
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);

    int out = openAppend(path, 0);
    if (out < 0) {
        std::fprintf(stderr, "zorla-varuv-output: %s: %s\n", path.c_str(), std::strerror(errno));
        // Still drain the input, so the service is not ended by a broken pipe.
    }
    struct stat info {};
    long long size = out >= 0 && ::fstat(out, &info) == 0 ? info.st_size : 0;
    long long start = out >= 0 ? startOf(out) : 0;
    if (out >= 0)
        setStart(out, start);

    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Each file ends at the size exactly: a read that crosses it is split.
        for (const char *data = buffer, *end = buffer + n; out >= 0 && data < end;) {
            if (size >= limit) {
                const int next = rotate(path, out, start + size);
                if (next != out) {
                    out = next;
                    start += size;
                    size = 0;
                }
            }
            // A rotation that failed lets the file grow rather than lose output.
            const size_t piece = size < limit ? size_t(std::min<long long>(end - data, limit - size)) : size_t(end - data);
            if (!writeAll(out, data, piece))
                break;
            size += (long long)piece;
            data += piece;
        }
    }
    if (out >= 0)
        ::close(out);
    return 0;
}
