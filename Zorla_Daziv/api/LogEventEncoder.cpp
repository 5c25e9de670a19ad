#include "api/LogEventEncoder.h"

#include "api/LogsRoutes.h"
#include "state/LogEntry.h"

#include <array>

namespace {

// The level member as QJsonDocument writes it: members come in key order
// (level, message, time).
const std::array<QByteArray, 3> &levelPrefixes()
{
    static const std::array<QByteArray, 3> prefixes = [] {
        std::array<QByteArray, 3> made;
        for (LogLevel level : {LogLevel::info, LogLevel::warn, LogLevel::error})
            made[size_t(level)] = "event: log\ndata: {\"level\":\"" + textOf(level).toUpper().toLatin1() + "\",\"message\":\"";
        return made;
    }();
    return prefixes;
}

char hexDigit(unsigned value)
{
    return char(value < 10 ? '0' + value : 'a' + value - 10);
}

// Writes the text escaped as the JSON writer does; nullptr when it holds
// anything beyond ASCII (left to the JSON writer). `out` has room for six
// bytes a character.
char *writeEscaped(char *out, QStringView text)
{
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= 0x80)
            return nullptr;
        if (c >= 0x20 && c != u'"' && c != u'\\') {
            *out++ = char(c);
            continue;
        }
        *out++ = '\\';
        switch (c) {
        case u'"': *out++ = '"'; break;
        case u'\\': *out++ = '\\'; break;
        case u'\b': *out++ = 'b'; break;
        case u'\f': *out++ = 'f'; break;
        case u'\n': *out++ = 'n'; break;
        case u'\r': *out++ = 'r'; break;
        case u'\t': *out++ = 't'; break;
        default:
            *out++ = 'u';
            *out++ = '0';
            *out++ = '0';
            *out++ = hexDigit(c >> 4);
            *out++ = hexDigit(c & 0xf);
        }
    }
    return out;
}

} // namespace

const QByteArray &LogEventEncoder::timeText(const LogEntry &entry)
{
    if (!entry.timestamp.isValid()) {
        static const QByteArray none;
        return none;
    }
    // Local time changes its offset only on whole seconds.
    const qint64 msecs = entry.timestamp.toMSecsSinceEpoch();
    const qint64 second = msecs >= 0 ? msecs / 1000 : (msecs - 999) / 1000;
    if (second != m_second) {
        m_second = second;
        m_time = LogEntry::timeFormatter().string(entry.timestamp).toLatin1();
    }
    return m_time;
}

void LogEventEncoder::append(QByteArray &out, const LogEntry &entry)
{
    const QByteArray &prefix = levelPrefixes()[size_t(entry.level)];
    const QByteArray &time = timeText(entry);
    constexpr QByteArrayView middle = "\",\"time\":\"";
    constexpr QByteArrayView end = "\"}\n\n";
    // One pass over the message: room for its longest escaping (six bytes
    // a character), then what was not used is cut off.
    const qsizetype at = out.size();
    out.resize(at + prefix.size() + 6 * entry.message.size() + middle.size() + time.size() + end.size());
    char *cursor = std::copy(prefix.cbegin(), prefix.cend(), out.data() + at);
    cursor = writeEscaped(cursor, entry.message);
    if (!cursor) {
        out.truncate(at);
        out += LogsRoutes::eventText(entry);
        return;
    }
    cursor = std::copy(middle.begin(), middle.end(), cursor);
    cursor = std::copy(time.cbegin(), time.cend(), cursor);
    cursor = std::copy(end.begin(), end.end(), cursor);
    out.truncate(cursor - out.constData());
}
