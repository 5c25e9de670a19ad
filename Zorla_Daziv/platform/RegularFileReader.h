#pragma once

#include "platform/UniqueFd.h"

#include <QByteArray>
#include <QString>

// Every file the program reads is opened here: without blocking (a FIFO with
// no writer, a device, would hold the caller for good) and kept only when
// what was opened is a regular file, so what is read is what was checked.
// Safe on any thread.
namespace RegularFileReader {

// A file the user named (a service's log file) may be reached through a
// link; one of the program's own files may not: neither it nor the folder
// it is in may be a link.
enum class Links { follow, refuse };

struct Opened {
    enum class Refusal { none, missing, link, notRegular, failed };
    UniqueFd fd; // open for reading when refusal is none
    Refusal refusal = Refusal::failed;
    QString error; // why, for a refusal
};

Opened open(const QString &path, Links links);
// The file `name` in an open folder, never through a link.
Opened openIn(int folder, const QString &name);

struct Result {
    enum class Outcome { read, systemError, notRegular, tooLarge };
    Outcome outcome = Outcome::systemError;
    QByteArray bytes;
    QString systemError; // the system's description, for systemError
};

// The whole file at `path` (links followed), refused over `limit` bytes.
Result read(const QString &path, qint64 limit);

} // namespace RegularFileReader
