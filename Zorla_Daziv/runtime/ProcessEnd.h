#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// How a service's process ended, as far as the program can tell: a process
// it started was reaped with its status; one it took up from an earlier run
// is not its child, so only its end is known.
struct ProcessEnd {
    enum class Kind {
        exited,    // `number` is the exit status
        signalled, // `number` is the signal
        unknown,
    };

    Kind kind = Kind::unknown;
    int number = 0;

    static ProcessEnd exited(int status) { return {Kind::exited, status}; }
    static ProcessEnd signalled(int signal) { return {Kind::signalled, signal}; }

    bool isCleanExit() const { return kind == Kind::exited && number == 0; }
    // As a shell reports it: the exit status, 128 + the signal; none when
    // the status is not known.
    std::optional<qint32> exitCode() const;
    // A clause for the user's sentence, naming the status or the signal
    // ("the process exited with status 1").
    QString description() const;
    // The same as a sentence of its own, under a title that says the
    // service ended: only how ("The process exited with status 1.").
    QString sentence() const;

    // "SIGSEGV"; a number the C library has no name for stays a number.
    static QString signalName(int number);

    friend bool operator==(const ProcessEnd &, const ProcessEnd &) = default;
};
