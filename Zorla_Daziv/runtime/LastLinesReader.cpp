#include "runtime/LastLinesReader.h"

#include "platform/HomePath.h"
#include "runtime/OutputLineSplitter.h"

#include <QFile>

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

} // namespace

QStringList read(const QString &path, qsizetype count)
{
    return read(path, count, -1);
}

QStringList read(const QString &path, qsizetype count, qint64 end)
{
    if (count <= 0)
        return {};
    QFile file(HomePath::expand(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = end >= 0 ? qMin(end, file.size()) : file.size();
    qint64 start = size;
    QByteArray tail;
    // One line more than asked, since the first one read may be cut.
    while (start > 0 && tail.size() < maxBytes && countLines(tail) <= count) {
        const qint64 length = qMin(blockSize, start);
        start -= length;
        if (!file.seek(start))
            return {};
        const QByteArray block = file.read(length);
        if (block.size() != length)
            return {};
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

} // namespace LastLinesReader
