#pragma once

#include <QString>
#include <QStringView>

// Keeps a configuration file that cannot be read or decoded: it is renamed
// "<name>.unreadable-<yyyyMMdd-HHmmss>" (with "-2", "-3"… when that exists)
// before any save may replace it, and the move is logged under `component`.
namespace UnreadableFile {

// The new path, or empty when the rename failed (also logged).
QString setAside(const QString &path, QStringView component, const QString &reason);

} // namespace UnreadableFile
