#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Turns one record of "journalctl --output=json" into the compact line the
// unified-log parser reads (ParsedLogFields):
//   "2024-05-01 10:00:00.123 " (24 characters, local time),
//   the type code of the record's PRIORITY ("F ", "E ", "Df ", "I ", "Db "),
//   "<process>[<pid>] ", "[<subsystem>:<category>] " when the record names
//   them, then the message.
// PRIORITY 0–2 is a fault, 3 an error, 4 and 5 the default type, 6 info and 7
// debug; a record without one counts as info. A message the journal stored as
// bytes is decoded with U+FFFD for invalid sequences. Pure.
namespace JournalLine {

std::optional<QString> fromJson(const QByteArray &record);

} // namespace JournalLine
