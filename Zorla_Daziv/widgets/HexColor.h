#pragma once

#include <QColor>
#include <QString>

// A colour written as hexadecimal RGB ("FF9500", "#ff9500", "0xFF9500"):
// characters that are neither letters nor digits are trimmed at both ends,
// then hexadecimal digits are read from the start (after an optional "0x")
// up to the first other character; the low 24 bits give red, green and blue.
// Nothing readable gives black; it never fails.
QColor colorFromHex(const QString &text);
