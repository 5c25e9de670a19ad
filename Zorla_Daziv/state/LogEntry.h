#pragma once

#include <QDateTime>
#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <optional>

// The coarse level every stored log line has.
enum class LogLevel { info, warn, error };

// The message type of a unified-log line, under the code its compact style
// prints in the type column.
enum class OsLogLevel { debug, dfault, info, error, fault };

// "info", "warn", "error".
QString textOf(LogLevel level);
// Nothing for any text that is not exactly one of the values.
std::optional<LogLevel> logLevelFromText(QStringView text);
// In declaration order.
const QList<LogLevel> &allLogLevels();

// "Db", "Df", "I", "E", "F".
QString textOf(OsLogLevel level);
std::optional<OsLogLevel> osLogLevelFromText(QStringView text);
const QList<OsLogLevel> &allOsLogLevels();

inline size_t qHash(LogLevel level, size_t seed = 0) noexcept { return ::qHash(int(level), seed); }
inline size_t qHash(OsLogLevel level, size_t seed = 0) noexcept { return ::qHash(int(level), seed); }

// One captured line of a service's (or attached process's) output. Lives only
// in memory.
struct LogEntry
{
    QUuid id;
    QDateTime timestamp;
    LogLevel level = LogLevel::info;
    QString message;
    QUuid serviceId;
    // Unified-log fields: present only for parsed unified-log lines, and only
    // when not empty.
    std::optional<QString> subsystem;
    std::optional<QString> category;
    std::optional<OsLogLevel> osLevel;

    bool operator==(const LogEntry &other) const = default;

    // Level of a plain output line by its words: "error" anywhere (any case)
    // gives error, else "warn" gives warn, else info.
    static LogLevel levelByWords(QStringView line);
    // The same for a unified-log line the parser could not read, where
    // "fault" also means error.
    static LogLevel unifiedLogLevelByWords(QStringView line);
    // The coarse level of a parsed unified-log line: error and fault are
    // errors, every other type is info (never warn).
    static LogLevel levelFor(OsLogLevel osLevel);
    // The unified-log type a line without one is counted under in the
    // statistics: error -> error, warn -> dfault, info -> info.
    static OsLogLevel osLevelFor(LogLevel level);

    // The shared "HH:mm:ss" formatter (24-hour local time) of the log view
    // and the HTTP API's log routes. Made once, never changed.
    class TimeFormatter
    {
    public:
        QString string(const QDateTime &time) const;
    };
    static const TimeFormatter &timeFormatter();
};
// Its members hold no pointer into themselves, so a list moves its entries
// as bytes: the store's list, trimmed at its front, makes room again at
// its end by moving the thousands it keeps.
Q_DECLARE_TYPEINFO(LogEntry, Q_RELOCATABLE_TYPE);
