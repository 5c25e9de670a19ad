#pragma once

#include <QByteArray>
#include <QStringList>

#include <optional>

// The program's command line, read before anything else is made: --help and
// --version print their text and end the program, without a display and
// without asking a running copy for anything; any other argument is refused
// with a short usage. The few options Qt itself reads (-display, -session,
// …) are left to Qt.
namespace CommandLine {

struct Outcome {
    bool run = true;      // false: end with `exitCode` after printing
    int exitCode = 0;     // 0 for --help and --version, 2 for a refusal
    QByteArray standardOutput;
    QByteArray standardError;
};

// What the arguments after the program's name ask for.
Outcome parse(const QStringList &arguments);

// parse() on main()'s arguments, with its texts printed: the status to end
// with, or nothing when the program is to start.
std::optional<int> handle(int argc, char **argv);

} // namespace CommandLine
