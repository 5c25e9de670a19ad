#pragma once

#include <QString>
#include <QStringList>

// The last non-empty lines of a local file, read backwards from its end in
// blocks, so a large file is never read whole. Invalid UTF-8 shows as U+FFFD.
namespace LastLinesReader {

constexpr qint64 blockSize = 64 * 1024;
// Lines longer than this are not worth reading back whole: the read stops
// there and the oldest line may be cut.
constexpr qint64 maxBytes = 4 * 1024 * 1024;

// At most `count` lines, oldest first; empty when the file cannot be read.
QStringList read(const QString &path, qsizetype count);
// The same for the file's first `end` bytes.
QStringList read(const QString &path, qsizetype count, qint64 end);

} // namespace LastLinesReader
