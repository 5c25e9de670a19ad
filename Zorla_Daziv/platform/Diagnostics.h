#pragma once

#include <QString>

// Diagnostic lines ("[Component] message key=value") go to standard error,
// one write per line so lines of different threads never interleave.
namespace Diagnostics {

void line(const QString &text);

// Makes standard output line-buffered; called once by the entry.
void setUpStandardStreams();

} // namespace Diagnostics
