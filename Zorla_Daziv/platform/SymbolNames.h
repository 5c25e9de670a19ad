#pragma once

#include <QString>
#include <QStringList>

// The views name their symbols the way the rest of the program does
// ("gearshape", "play.fill", …). This table is the one place that turns a
// name into a bundled SVG, so no view depends on the desktop's icon theme.
namespace SymbolNames {

// The resource path of the symbol's SVG (":/icons/…"), or empty for a name
// the table does not know.
QString resourcePath(const QString &symbol);

// Every symbol name the table knows, for the test that each file exists.
QStringList knownSymbols();

} // namespace SymbolNames
