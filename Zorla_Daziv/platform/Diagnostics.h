#pragma once

#include "platform/ConsoleWriter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

// The one way to print a diagnostic line. Every line carries its bracketed
// component tag first: "[Component] message key=value".
//
// log()     → standard error, which stands in for the system log.
// console() → standard output (line-buffered), for the lines the program
//             prints to its console (migrations, rule activity, login item).
//
// Each line is one write, so lines of different threads never interleave.
// While an OutputThread lives, the lines go out from a thread of their own
// (ConsoleWriter): no caller waits for a slow reader of the streams, and
// lines that find no room while one holds them up are left out, with a line
// saying how many.
// Messages carry texts from the network and from files, so their control
// characters are written as "\xNN" (LogEscape): a message is always exactly
// one line and sends no terminal escapes.
namespace Diagnostics {

void log(QStringView component, const QString &message);
void console(QStringView component, const QString &message);
// Several console lines of one component in one write, for callers that
// print many lines per event.
void consoleLines(QStringView component, const QStringList &messages);

// For callers that print the same pieces again and again: a piece of a
// message in its written form (controls escaped, UTF-8), made once, and
// whole lines built from such pieces ("[Component] …\n" each) written at
// once. Escaping is per character, so pieces joined give the line console()
// would write.
QByteArray consoleBytes(QStringView text);
// Appends consoleBytes(text) to `out` without a copy of its own.
void appendConsoleBytes(QByteArray &out, QStringView text);
void writeConsole(QByteArrayView lines);

// A yes-or-no value as the lines write it: "true" or "false".
inline QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Makes standard output line-buffered; called once by the entry.
void setUpStandardStreams();

// Made once by the entry, for as long as the program runs: the lines of
// every thread are handed to its writer from then on. Its end writes what
// is buffered; lines after it are written by their callers again.
class OutputThread
{
public:
    explicit OutputThread(qsizetype capacity = ConsoleWriter::defaultCapacity);
    ~OutputThread();
    OutputThread(const OutputThread &) = delete;
    OutputThread &operator=(const OutputThread &) = delete;
};

} // namespace Diagnostics
