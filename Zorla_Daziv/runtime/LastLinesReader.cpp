#include "runtime/LastLinesReader.h"

#include "platform/HomePath.h"
#include "platform/OwnFile.h"
#include "platform/RegularFileReader.h"
#include "runtime/OutputLineSplitter.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace LastLinesReader {

namespace {

bool isBreak(char c)
{
    return c == '\n' || c == '\r';
}

// Non-empty lines in bytes that end at a byte-level break; Unicode
// separators count later, when the text is split.
qsizetype countLines(const QByteArray &bytes)
{
    qsizetype lines = 0;
    bool inLine = false;
    for (const char c : bytes) {
        if (isBreak(c)) {
            inLine = false;
        } else if (!inLine) {
            inLine = true;
            ++lines;
        }
    }
    return lines;
}

// The last lines of an open regular file, read with pread: nothing moves
// its offset, and a read never waits for a writer.
QStringList readOpened(int fd, qsizetype count, qint64 end)
{
    struct stat info {};
    if (count <= 0 || fd < 0 || ::fstat(fd, &info) != 0)
        return {};
    const qint64 size = end >= 0 ? qMin(end, qint64(info.st_size)) : qint64(info.st_size);
    qint64 start = size;
    QByteArray tail;
    // One line more than asked, since the first one read may be cut.
    while (start > 0 && tail.size() < maxBytes && countLines(tail) <= count) {
        const qint64 length = qMin(blockSize, start);
        start -= length;
        QByteArray block(length, Qt::Uninitialized);
        qint64 got = 0;
        while (got < length) {
            const ssize_t n = ::pread(fd, block.data() + got, size_t(length - got), start + got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return {};
            got += n;
        }
        tail.prepend(block);
    }
    if (start > 0) {
        // Begin after the first break, so no cut line or cut character shows.
        qsizetype cut = 0;
        while (cut < tail.size() && !isBreak(tail.at(cut)))
            ++cut;
        if (cut < tail.size())
            tail.remove(0, cut + 1);
    }
    OutputLineSplitter splitter;
    QStringList lines = splitter.feed(tail);
    lines.append(splitter.finish());
    if (lines.size() > count)
        lines.remove(0, lines.size() - count);
    return lines;
}

} // namespace

QStringList read(const QString &path, qsizetype count)
{
    return read(path, count, -1);
}

QStringList read(const QString &path, qsizetype count, qint64 end)
{
    if (count <= 0)
        return {};
    const RegularFileReader::Opened opened =
        RegularFileReader::open(HomePath::expand(path), RegularFileReader::Links::follow);
    return readOpened(opened.fd.get(), count, end);
}

QStringList readKept(const QString &folder, const QString &name, qsizetype count, std::optional<qint64> end)
{
    QString error;
    const UniqueFd opened(OwnFile::openKeptFolder(folder, &error));
    if (opened.get() < 0)
        return {};
    const RegularFileReader::Opened file = RegularFileReader::openIn(opened.get(), name);
    return readOpened(file.fd.get(), count, end.value_or(-1));
}

} // namespace LastLinesReader
