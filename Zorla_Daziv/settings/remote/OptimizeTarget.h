#pragma once

#include <QList>
#include <QString>

#include <optional>

// The display mode the optimisation switches a remote computer to: its
// native mode back, or a one-to-one mode near one of six widths. The choice
// is kept as Preferences::vncOptimizeTarget by its raw value; a stored
// text that names none stays stored and means the recommended width.
namespace OptimizeTarget {

enum class Resolution { native, w1280, w1440, w1600, w1920, w2048, w2560 };

// Every choice in the order the picker lists them.
QList<Resolution> all();
QString rawValue(Resolution resolution);
// Fixed labels, the same in every language.
QString label(Resolution resolution);
// None for native.
std::optional<int> width(Resolution resolution);
std::optional<Resolution> fromRaw(const QString &raw);

// The stored raw text ("w1920" when absent), and the choice it names.
QString storedRaw();
Resolution stored();

} // namespace OptimizeTarget
