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
//
// Output that cannot be written (a full disk, a file that cannot be renewed)
// is dropped, never glued: what comes after it goes into a file that begins
// where the output then is, so a reader sees the gap as it sees a file it had
// no time to read. The bound holds even when <file>.1 cannot be replaced: the
// full file is then dropped instead of kept, or emptied where it is.
//
// The file's folder and that folder's parent (the program's state folder,
// checked at its start) are opened once, neither through a symbolic link,
// and every file is made and renamed relative to that folder: a folder
// swapped for a link later is not written through.
//
// A file that leaves (the old <file>.1) is emptied as it goes, so a reader
// that still holds it open keeps nothing of it on the disk: the bound holds
// for the disk, not only for the names.

#include <algorithm>
#include <cerrno>
#include <climits>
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

constexpr const char *startAttribute = "user.zorla-varuv.start";
// Starts above this are not believed (a hand-edited or damaged attribute):
// counting on from them could overflow.
constexpr long long largestStart = LLONG_MAX / 2;

std::string folderOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder named by `path` below its parent, neither of them a link; -1
// with errno set otherwise.
int openFolder(const std::string &path)
{
    const std::string name = nameOf(path);
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    const int above = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (above < 0)
        return -1;
    const int folder = ::openat(above, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    ::close(above);
    errno = error;
    return folder;
}

// Bytes written before the first failure.
size_t writeSome(int fd, const char *data, size_t size)
{
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += size_t(n);
    }
    return written;
}

// Where in the whole output the file begins; 0 when it does not say or says
// something unbelievable.
long long startOf(int fd)
{
    char text[32] = {};
    const ssize_t n = ::fgetxattr(fd, startAttribute, text, sizeof text - 1);
    if (n <= 0)
        return 0;
    char *end = nullptr;
    errno = 0;
    const long long start = std::strtoll(text, &end, 10);
    return errno == 0 && end == text + n && start >= 0 && start <= largestStart ? start : 0;
}

// Best effort: a file system without extended attributes keeps the output all
// the same; its reader then cannot count what it missed.
bool setStart(int fd, long long start)
{
    const std::string text = std::to_string(start);
    return ::fsetxattr(fd, startAttribute, text.data(), text.size(), 0) == 0;
}

class Keeper
{
public:
    Keeper(int folder, std::string name, long long limit)
        : m_folder(folder), m_name(std::move(name)), m_previous(m_name + ".1"), m_fresh(m_name + ".new"), m_limit(limit)
    {
        m_out = openAppend(m_name, 0);
        struct stat info {};
        m_size = m_out >= 0 && ::fstat(m_out, &info) == 0 ? info.st_size : 0;
        m_start = m_out >= 0 ? startOf(m_out) : 0;
        if (m_start > largestStart - m_size)
            m_start = 0;
        if (m_out >= 0)
            setStart(m_out, m_start);
        m_position = m_start + m_size;
    }
    ~Keeper()
    {
        if (m_out >= 0)
            ::close(m_out);
    }
    Keeper(const Keeper &) = delete;
    Keeper &operator=(const Keeper &) = delete;

    bool isOpen() const { return m_out >= 0; }

    void write(const char *data, size_t size)
    {
        for (const char *end = data + size; data < end;) {
            // After a loss the output goes on in a file that begins where
            // it now is; a full file is renewed.
            if ((m_out < 0 || m_start + m_size != m_position || m_size >= m_limit) && !renew()) {
                m_position += end - data; // dropped; the next read tries again
                return;
            }
            const size_t piece = size_t(std::min<long long>(end - data, m_limit - m_size));
            const size_t written = writeSome(m_out, data, piece);
            m_size += (long long)written;
            m_position += (long long)piece;
            data += piece;
        }
    }

private:
    int openAppend(const std::string &name, int extraFlags) const
    {
        return ::openat(m_folder, name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | extraFlags,
                        0600);
    }

    // A file that begins at the current position takes the name, by the
    // first of these that works: the usual rotation, which keeps the full
    // file as <name>.1; a fresh file without keeping the full one (<name>.1
    // cannot be replaced); the file emptied where it is. An empty file is
    // only marked anew.
    bool renew()
    {
        if (m_out >= 0 && m_size == 0 && setStart(m_out, m_position)) {
            m_start = m_position;
            return true;
        }
        if (const int next = freshFile(); next >= 0) {
            if (m_out >= 0)
                ::close(m_out);
            m_out = next;
        } else if (m_out < 0 || ::ftruncate(m_out, 0) != 0) {
            return false;
        } else {
            // Emptied first: a reader that looks in between finds an empty
            // file, never the old bytes under the new mark.
            setStart(m_out, m_position);
        }
        m_start = m_position;
        m_size = 0;
        return true;
    }

    int freshFile() const
    {
        ::unlinkat(m_folder, m_fresh.c_str(), 0);
        const int next = openAppend(m_fresh, O_EXCL);
        if (next < 0)
            return -1;
        setStart(next, m_position);
        discardPrevious();
        keepAsPrevious(); // kept or not, the fresh file takes the name
        if (::renameat(m_folder, m_fresh.c_str(), m_folder, m_name.c_str()) != 0) {
            ::close(next);
            ::unlinkat(m_folder, m_fresh.c_str(), 0);
            return -1;
        }
        return next;
    }

    // <name>.1 goes, and its room on the disk with it at once: a reader that
    // has it open (for a read, or for long) would otherwise keep the whole
    // file on the disk beside the two the bound allows. It is emptied only
    // once it has no name, so nobody finds it there empty; a reader that had
    // it open finds its end early and counts the rest as lost, as it would
    // had it come a moment later.
    void discardPrevious() const
    {
        const int fd = ::openat(m_folder, m_previous.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        ::unlinkat(m_folder, m_previous.c_str(), 0);
        if (fd < 0)
            return;
        struct stat info {};
        // A file linked elsewhere too is somebody's: left as it is.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 0) {
            [[maybe_unused]] const int emptied = ::ftruncate(fd, 0); // best effort, as the unlink
        }
        ::close(fd);
    }

    // Gives the full file the name <name>.1 in place of the one before, which
    // goes only to make way for it. False where the link cannot be made
    // (something else has the name, the file system makes no links): the
    // full file then goes when the fresh one takes its name, as the bound
    // comes first, and a reader counts what it had not read.
    bool keepAsPrevious() const
    {
        const auto link = [this] { return ::linkat(m_folder, m_name.c_str(), m_folder, m_previous.c_str(), 0) == 0; };
        if (link())
            return true;
        return errno == EEXIST && ::unlinkat(m_folder, m_previous.c_str(), 0) == 0 && link();
    }

    int m_folder;
    std::string m_name;
    std::string m_previous;
    std::string m_fresh;
    long long m_limit;
    int m_out = -1;
    long long m_start = 0;    // where in the whole output the file begins
    long long m_size = 0;     // what it holds
    long long m_position = 0; // the whole output read so far
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <file> <bytes per file>\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    char *end = nullptr;
    errno = 0;
    const long long limit = std::strtoll(argv[2], &end, 10);
    if (errno != 0 || *end != '\0' || limit <= 0 || limit > largestStart) {
        std::fprintf(stderr, "zorla-varuv-output: bad size %s\n", argv[2]);
        return 2;
    }
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);

    const int folder = openFolder(folderOf(path));
    if (folder < 0)
        std::fprintf(stderr, "zorla-varuv-output: %s: %s\n", folderOf(path).c_str(), std::strerror(errno));
    // Without a folder the input is still drained, so the service is not
    // ended by a broken pipe.
    Keeper keeper(folder, nameOf(path), limit);
    if (folder >= 0 && !keeper.isOpen())
        std::fprintf(stderr, "zorla-varuv-output: %s: %s\n", path.c_str(), std::strerror(errno));

    static char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        if (folder >= 0)
            keeper.write(buffer, size_t(n));
    }
    if (folder >= 0)
        ::close(folder);
    return 0;
}
