#pragma once

#include <QString>
#include <QStringView>

// Texts from the network, files and other programs (request paths, a
// server's desktop name or error, advertised names) end up in diagnostic
// lines and messages; written raw they could forge further lines or send
// terminal escapes.
namespace LogEscape {

// Control characters (C0, DEL, C1) as "\xNN" and a backslash as "\\"; every
// other character as it is.
QString escaped(QStringView text);

// Control characters only, in the same "\xNN" form: for whole diagnostic
// lines, whose own texts (rule patterns, paths) keep their backslashes.
QString controlsEscaped(QStringView text);

// escaped(), cut after `maxCharacters` characters with "…" when longer: a
// readable start of what a peer sent.
QString readable(QStringView text, qsizetype maxCharacters);

} // namespace LogEscape
