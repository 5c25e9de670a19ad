#pragma once

#include "state/LogEntry.h"

#include <QString>
#include <QStringView>
#include <QVarLengthArray>

#include <optional>

// The fields of one unified-log line in the compact style, and the message
// fingerprint that groups like messages for the statistics and the log view.
// Both functions keep no state and may run on any thread.
struct ParsedLogFields
{
    OsLogLevel osLevel = OsLogLevel::dfault;
    QString subsystem; // empty when the line names none
    QString category;  // empty when the line names none
    QString message;   // trimmed of blanks, tabs and space separators, not of line ends
    QString fingerprint;

    bool operator==(const ParsedLogFields &other) const = default;

    // Nothing when the line does not have the compact layout: 24 skipped
    // characters, the type column ("Db ", "Df ", "I ", "E ", "F "), the
    // process column up to its "]", blanks, an optional "[subsystem:category]"
    // and the message. Characters are grapheme clusters.
    static std::optional<ParsedLogFields> parse(const QString &line);

    // The message with hexadecimal numbers, UUIDs, IPv4 addresses, host:port
    // pairs and long numbers masked as "*", bracketed hex pairs as "[*]" and
    // white-space runs collapsed to one blank, cut to 120 characters.
    // Returns the message itself (shared, not copied) when nothing changes.
    // (Named apart from the field, which C++ cannot overload.)
    static QString fingerprintOf(const QString &message);
    // The same, as a view of the message or of `buffer`, which it is written
    // into: for a caller that looks a fingerprint up and keeps it only when
    // it is new. Valid while both are unchanged.
    using FingerprintBuffer = QVarLengthArray<char16_t, 256>;
    static QStringView fingerprintView(const QString &message, FingerprintBuffer &buffer);
};
