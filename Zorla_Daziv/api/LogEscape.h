#pragma once

#include <QString>
#include <QStringView>

// Request texts (method, path, …) come from the network; written raw into a
// log line they could forge further lines or send terminal escapes.
namespace LogEscape {

// Control characters (C0, DEL, C1) as "\xNN" and a backslash as "\\"; every
// other character as it is.
QString escaped(QStringView text);

} // namespace LogEscape
