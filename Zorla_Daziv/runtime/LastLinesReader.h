#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The last non-empty lines of a local file, read backwards from its end in
// blocks, so a large file is never read whole. Invalid UTF-8 shows as U+FFFD.
namespace LastLinesReader {

constexpr qint64 blockSize = 64 * 1024;
// Lines longer than this are not worth reading back whole: the read stops
// there and the oldest line may be cut.
constexpr qint64 maxBytes = 4 * 1024 * 1024;

// At most `count` lines, oldest first, of a file the user named (links
// followed); empty when the file cannot be read or is not a regular file
// (a FIFO is never waited on).
QStringList read(const QString &path, qsizetype count);
// The same for the file's first `end` bytes.
QStringList read(const QString &path, qsizetype count, qint64 end);
// The same for a file the program keeps (a service's kept output): the
// file `name` in `folder`, neither of them nor the folder above taken
// through a link, the folder this user's; up to `end` when one is given.
QStringList readKept(const QString &folder, const QString &name, qsizetype count, std::optional<qint64> end);

} // namespace LastLinesReader
