#include "state/LogEntry.h"

namespace {

// `word` is lower-case ASCII. Matching ASCII letters of either case is the
// same as lower-casing the line first: no other character lower-cases to
// one of the letters of "error", "warn" or "fault".
bool containsWord(QStringView line, QLatin1StringView word)
{
    const qsizetype n = word.size();
    const char16_t first = char16_t(word.at(0).unicode());
    const qsizetype last = line.size() - n;
    const char16_t *s = line.utf16();
    for (qsizetype i = 0; i <= last; ++i) {
        if ((s[i] | 0x20) != first)
            continue;
        qsizetype k = 1;
        for (; k < n; ++k) {
            const char16_t c = s[i + k];
            const char16_t w = char16_t(word.at(k).unicode());
            if (c != w && c != w - 0x20)
                break;
        }
        if (k == n)
            return true;
    }
    return false;
}

// Whether the lower-case ASCII `word` begins at i, in either case.
bool wordAt(const char16_t *s, qsizetype i, QLatin1StringView word)
{
    for (qsizetype k = 0; k < word.size(); ++k) {
        const char16_t c = s[i + k];
        const char16_t w = char16_t(word.at(k).unicode());
        if (c != w && c != w - 0x20)
            return false;
    }
    return true;
}

// The case whose text is exactly `text`, among `all`.
template <typename E>
std::optional<E> caseWithText(QStringView text, const QList<E> &all)
{
    for (E value : all) {
        if (text == textOf(value))
            return value;
    }
    return std::nullopt;
}

} // namespace

QString textOf(LogLevel level)
{
    switch (level) {
    case LogLevel::info:
        return QStringLiteral("info");
    case LogLevel::warn:
        return QStringLiteral("warn");
    case LogLevel::error:
        return QStringLiteral("error");
    }
    return {};
}

std::optional<LogLevel> logLevelFromText(QStringView text)
{
    return caseWithText(text, allLogLevels());
}

const QList<LogLevel> &allLogLevels()
{
    static const QList<LogLevel> all{LogLevel::info, LogLevel::warn, LogLevel::error};
    return all;
}

QString textOf(OsLogLevel level)
{
    switch (level) {
    case OsLogLevel::debug:
        return QStringLiteral("Db");
    case OsLogLevel::dfault:
        return QStringLiteral("Df");
    case OsLogLevel::info:
        return QStringLiteral("I");
    case OsLogLevel::error:
        return QStringLiteral("E");
    case OsLogLevel::fault:
        return QStringLiteral("F");
    }
    return {};
}

std::optional<OsLogLevel> osLogLevelFromText(QStringView text)
{
    return caseWithText(text, allOsLogLevels());
}

const QList<OsLogLevel> &allOsLogLevels()
{
    static const QList<OsLogLevel> all{OsLogLevel::debug, OsLogLevel::dfault, OsLogLevel::info, OsLogLevel::error,
                                       OsLogLevel::fault};
    return all;
}

LogLevel LogEntry::levelByWords(QStringView line)
{
    // One look for both words, mostly at every third or fourth code unit: a
    // window of four can begin "erro" or "warn" only where its last unit is
    // an "o" or an "n", and the last unit tells how far the window may move
    // on without passing over a place where either word begins (by one on an
    // "r", two on an "a", three on an "e" or a "w", four on anything else).
    // A branch rather than a table: the next step need not wait for a load.
    const char16_t *s = line.utf16();
    const qsizetype n = line.size();
    bool warn = false;
    for (qsizetype i = 0; i + 4 <= n;) {
        const char16_t last = s[i + 3];
        // Either case: "|" folds the ASCII letters only onto themselves.
        const char16_t l = last < 0x80 ? (last | 0x20) : 0;
        if (l == u'o' && i + 5 <= n && wordAt(s, i, QLatin1StringView("error")))
            return LogLevel::error;
        if (l == u'n' && !warn)
            warn = wordAt(s, i, QLatin1StringView("warn"));
        switch (l) {
        case u'r':
            i += 1;
            break;
        case u'a':
            i += 2;
            break;
        case u'e':
        case u'w':
            i += 3;
            break;
        default:
            i += 4;
            break;
        }
    }
    return warn ? LogLevel::warn : LogLevel::info;
}

LogLevel LogEntry::unifiedLogLevelByWords(QStringView line)
{
    if (containsWord(line, QLatin1StringView("error")) || containsWord(line, QLatin1StringView("fault")))
        return LogLevel::error;
    if (containsWord(line, QLatin1StringView("warn")))
        return LogLevel::warn;
    return LogLevel::info;
}

LogLevel LogEntry::levelFor(OsLogLevel osLevel)
{
    return osLevel == OsLogLevel::error || osLevel == OsLogLevel::fault ? LogLevel::error : LogLevel::info;
}

OsLogLevel LogEntry::osLevelFor(LogLevel level)
{
    switch (level) {
    case LogLevel::error:
        return OsLogLevel::error;
    case LogLevel::warn:
        return OsLogLevel::dfault;
    case LogLevel::info:
        break;
    }
    return OsLogLevel::info;
}

QString LogEntry::TimeFormatter::string(const QDateTime &time) const
{
    if (!time.isValid())
        return {};
    // Formatted by hand: this runs for every row the log view draws.
    const QTime t = time.toLocalTime().time();
    const int parts[3] = {t.hour(), t.minute(), t.second()};
    QString text(8, u':');
    QChar *out = text.data();
    for (int i = 0; i < 3; ++i) {
        out[i * 3] = QChar(u'0' + parts[i] / 10);
        out[i * 3 + 1] = QChar(u'0' + parts[i] % 10);
    }
    return text;
}

const LogEntry::TimeFormatter &LogEntry::timeFormatter()
{
    static const TimeFormatter formatter;
    return formatter;
}
