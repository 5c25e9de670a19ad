#include "platform/Diagnostics.h"

#include "platform/LogEscape.h"

#include <QStringEncoder>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace Diagnostics {

namespace {

void writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= written;
    }
}

QByteArray tagged(QStringView component, const QString &message)
{
    QByteArray bytes;
    bytes.reserve(component.size() + message.size() + 8);
    bytes.append('[');
    bytes.append(component.toUtf8());
    bytes.append("] ");
    bytes.append(LogEscape::controlsEscaped(message).toUtf8());
    bytes.append('\n');
    return bytes;
}

// The writer of the OutputThread that lives, if one does. The standard
// streams are the process's own, and so is the one writer in front of them.
// A caller keeps the writer it found until its line is handed over, so an
// OutputThread that ends meanwhile leaves it whole.
struct Installed {
    std::mutex lock;
    std::shared_ptr<ConsoleWriter> writer;
};

// Never destroyed: threads of the pool may still write while the program's
// statics go.
Installed &installed()
{
    static Installed &one = *new Installed;
    return one;
}

std::shared_ptr<ConsoleWriter> installedWriter()
{
    Installed &the = installed();
    std::lock_guard locker(the.lock);
    return the.writer;
}

void writeLines(int fd, QByteArrayView bytes)
{
    if (const std::shared_ptr<ConsoleWriter> writer = installedWriter()) {
        writer->write(fd, bytes);
        return;
    }
    writeAll(fd, bytes);
}

// Standard output straight from its descriptor (or its writer): a
// line-buffered stream would write the tail of a run of lines one line at a
// time. What the stream still holds goes first, so the order stays.
void writeStandardOutput(QByteArrayView bytes)
{
    std::fflush(stdout);
    writeLines(STDOUT_FILENO, bytes);
}

} // namespace

void log(QStringView component, const QString &message)
{
    writeLines(STDERR_FILENO, tagged(component, message));
}

void console(QStringView component, const QString &message)
{
    writeStandardOutput(tagged(component, message));
}

void consoleLines(QStringView component, const QStringList &messages)
{
    const QByteArray tag = '[' + component.toUtf8() + "] ";
    qsizetype size = 0;
    for (const QString &message : messages)
        size += tag.size() + message.size() * 3 + 1;
    QByteArray bytes;
    bytes.reserve(size);
    for (const QString &message : messages) {
        bytes += tag;
        bytes += LogEscape::controlsEscaped(message).toUtf8();
        bytes += '\n';
    }
    writeStandardOutput(bytes);
}

QByteArray consoleBytes(QStringView text)
{
    // Most pieces are plain: encoded without the escape's copy.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f))
            return LogEscape::controlsEscaped(text).toUtf8();
    }
    return text.toUtf8();
}

void appendConsoleBytes(QByteArray &out, QStringView text)
{
    // Controls are escaped, and a lone surrogate encodes as toUtf8() does:
    // both in the general way. Looked for without a branch per character,
    // in a form the compiler makes vector code of: nearly every text has none.
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    char16_t special = 0;
    char16_t all = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = units[i];
        special |= char16_t(u < 0x20) | char16_t(char16_t(u - 0x7f) <= 0x20) | char16_t((u & 0xf800) == 0xd800);
        all |= u;
    }
    if (special != 0) {
        out += consoleBytes(text);
        return;
    }
    const qsizetype at = out.size();
    if (all < 0x80) {
        // Plain ASCII (most log lines): each code unit is its byte.
        out.resize(at + size);
        char *bytes = out.data() + at;
        for (qsizetype i = 0; i < size; ++i)
            bytes[i] = char(units[i]);
        return;
    }
    QStringEncoder encoder(QStringConverter::Utf8);
    out.resize(at + encoder.requiredSpace(size));
    const char *end = encoder.appendToBuffer(out.data() + at, text);
    out.truncate(end - out.constData());
}

void writeConsole(QByteArrayView lines)
{
    if (lines.isEmpty())
        return;
    writeStandardOutput(lines);
}

void setUpStandardStreams()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

OutputThread::OutputThread(qsizetype capacity)
{
    std::fflush(stdout);
    auto writer = std::make_shared<ConsoleWriter>(capacity);
    Installed &the = installed();
    std::lock_guard locker(the.lock);
    the.writer = std::move(writer);
}

OutputThread::~OutputThread()
{
    std::shared_ptr<ConsoleWriter> writer;
    {
        Installed &the = installed();
        std::lock_guard locker(the.lock);
        writer.swap(the.writer);
    }
    // Written out here, unless a caller still holds it: then when that
    // caller is done.
    writer.reset();
}

} // namespace Diagnostics
