#pragma once

#include <QString>
#include <QStringView>
#include <QVarLengthArray>

// Characters as the user sees them: grapheme clusters (a letter with its
// combining marks, an emoji sequence joined by ZWJ, a flag, a CR LF pair).
// Every length, cut and column the program counts in characters goes
// through here. Safe on any thread.
namespace Graphemes {

// Code-unit offsets where the clusters begin, then the end of the text.
using Boundaries = QVarLengthArray<qsizetype, 256>;

// True when every code unit is a cluster of its own, so offsets and
// characters agree: nothing at or above U+0300 and no CR. Nearly every log
// line is such text and needs no boundary analysis.
bool isSimple(QStringView text);

qsizetype count(QStringView text);

// The code units that the first `characters` clusters take; the whole text
// when it has no more than that.
qsizetype prefixLength(QStringView text, qsizetype characters);

// The first `characters` clusters of the text.
QString left(const QString &text, qsizetype characters);

// Where each cluster begins, and the end: count(text) + 1 offsets.
Boundaries boundaries(QStringView text);

} // namespace Graphemes
