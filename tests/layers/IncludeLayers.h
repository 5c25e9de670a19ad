#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Checks the includes of a source tree against its layer file (see
// Zorla_Daziv/layers.txt): each project include must name a file of the
// including file's own folder or of a folder on an earlier line.
namespace IncludeLayers {

struct Layers {
    QList<QStringList> folders; // per line, lowest first
    QString error;              // why the file could not be used; empty when it could
};

// The layers of the file's text; `error` says which line is wrong.
Layers parse(const QString &text);

// The listed folder a path (relative to the source root) belongs to: the
// longest listed folder it lies in. Nothing for a file directly in the root.
// `unlisted` is set when it lies in a folder that no line names.
std::optional<QString> folderOf(const Layers &layers, const QString &path, bool *unlisted = nullptr);

// One line per include against the order, "<path>:<line>: …", with paths
// relative to the source root; also files in folders of no layer.
QStringList violations(const Layers &layers, const QString &sourceRoot);

} // namespace IncludeLayers
