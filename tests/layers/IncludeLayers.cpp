/*
 * Reads a layer file into ordered lines of folder names and checks a source tree's .h and .cpp
 * files against it. parse turns the text into Layers, where a line's index in folders is its rank
 * and a lower index is a lower layer. folderOf and layerOf place a path on a line by its longest
 * enclosing listed folder. violations reads every file sorted by relative path, matches each
 * #include line, and reports includes of the same or a later line, of an unlisted folder, or
 * through "." or "..", plus files in unlisted folders.
 */
#include "layers/IncludeLayers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

namespace IncludeLayers {

namespace {

// Returns the first line that names folder, or -1 when none does; parse refuses duplicates, so at
// most one line can match.
int layerOf(const Layers &layers, const QString &folder)
{
    for (int i = 0; i < layers.folders.size(); ++i) {
        if (layers.folders.at(i).contains(folder))
            return i;
    }
    return -1;
}

// Collects the folders of every line strictly before layer. With the lines "base", "left right",
// "top", below(2) gives base, left, right, and below(0) gives an empty list.
QStringList below(const Layers &layers, int layer)
{
    QStringList names;
    for (int i = 0; i < layer; ++i)
        names += layers.folders.at(i);
    return names;
}

} // namespace

Layers parse(const QString &text)
{
    Layers layers;
    const QStringList lines = text.split(QLatin1Char('\n'));
    QStringList seen;
    // i counts from zero, so each message adds one to give the line number as an editor shows it.
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // Skipping empty parts keeps runs of spaces from producing empty folder names.
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // The keyword is only checked, never stored; a line with the keyword alone fails here too.
        if (words.size() < 2 || (words.first() != QLatin1String("core") && words.first() != QLatin1String("gui"))) {
            layers.error = QStringLiteral("line %1: expected \"core|gui <folder>...\"").arg(i + 1);
            return layers;
        }
        const QStringList folders = words.mid(1);
        for (const QString &folder : folders) {
            // A folder on two lines would have two ranks, so a repeat anywhere in the file is
            // refused.
            if (seen.contains(folder)) {
                layers.error = QStringLiteral("line %1: %2 is named twice").arg(i + 1).arg(folder);
                return layers;
            }
            seen.append(folder);
        }
        // Append order is rank order.
        layers.folders.append(folders);
    }
    // A file of only comments and blank lines leaves folders empty and counts as broken.
    if (layers.folders.isEmpty())
        layers.error = QStringLiteral("no layers");
    return layers;
}

// unlisted is cleared first, so a file directly in the root reports false.
std::optional<QString> folderOf(const Layers &layers, const QString &path, bool *unlisted)
{
    if (unlisted)
        *unlisted = false;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    const QString directory = path.left(slash);
    QString best;
    for (const QStringList &line : layers.folders) {
        for (const QString &folder : line) {
            // Matching needs a slash boundary, so "leftover" does not lie in "left". For
            // "left/window/W.h" both "left" and "left/window" match, and the longer one wins.
            if ((directory == folder || directory.startsWith(folder + QLatin1Char('/'))) && folder.size() > best.size())
                best = folder;
        }
    }
    if (best.isEmpty()) {
        if (unlisted)
            *unlisted = true;
        return std::nullopt;
    }
    return best;
}

namespace {

// The file an include names, relative to the source root, found the way the
// compiler finds it: a quoted name beside the includer first, then from the
// root (where the build's include folders point).
QString resolve(const QDir &root, const QString &includer, bool quoted, const QString &name)
{
    // For the includer "left/A.cpp" and the name "window/W.h", beside is "left/window/W.h". It is
    // used only for a quoted include when that file exists under root.
    const QString beside = QDir::cleanPath(QFileInfo(includer).path() + QLatin1Char('/') + name);
    if (quoted && QFileInfo::exists(root.filePath(beside)))
        return beside;
    return name;
}

// "../x.h", "a/../x.h", "./x.h": a path that climbs can reach any folder from
// any include folder, so the order cannot be read from it.
bool climbs(const QString &name)
{
    // Only whole path parts count, so a name that merely contains dots does not match.
    const QStringList parts = name.split(QLatin1Char('/'));
    return parts.contains(QLatin1String("..")) || parts.contains(QLatin1String("."));
}

} // namespace

QStringList violations(const Layers &layers, const QString &sourceRoot)
{
    // Captures the opening delimiter and the name and allows spaces around '#'. A line starting
    // with // never matches.
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*([\"<])([^\">]+)[\">]"));
    QStringList found;
    const QDir root(sourceRoot);
    QStringList files;
    QDirIterator it(sourceRoot, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(root.relativeFilePath(it.next()));
    // Sorting gives the findings a stable order.
    files.sort();
    for (const QString &path : files) {
        bool unlisted = false;
        const std::optional<QString> own = folderOf(layers, path, &unlisted);
        // An unlisted file is reported once and its includes are not checked.
        if (unlisted) {
            found.append(QStringLiteral("%1:1: its folder is in no layer of the layer file").arg(path));
            continue;
        }
        // A file in the root (the entry) stands above every layer.
        if (!own)
            continue;
        const int ownLayer = layerOf(layers, *own);
        QFile file(root.filePath(path));
        if (!file.open(QIODevice::ReadOnly)) {
            found.append(QStringLiteral("%1:1: cannot be read").arg(path));
            continue;
        }
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (int n = 0; n < lines.size(); ++n) {
            const QRegularExpressionMatch match = include.match(lines.at(n));
            if (!match.hasMatch())
                continue;
            const bool quoted = match.captured(1) == QLatin1String("\"");
            const QString written = match.captured(2);
            // Climbing names are reported before resolution, whether quoted or angled.
            if (climbs(written)) {
                found.append(QStringLiteral("%1:%2: includes \"%3\" (a path that climbs); name it from the source root").arg(path).arg(n + 1).arg(written));
                continue;
            }
            const QString target = resolve(root, path, quoted, written);
            // Generated files (moc) and files beside the includer.
            if (!target.contains(QLatin1Char('/')))
                continue;
            bool targetUnlisted = false;
            const std::optional<QString> theirs = folderOf(layers, target, &targetUnlisted);
            // <sys/stat.h> and the like: a system header, not a folder here.
            if (!quoted && !theirs)
                continue;
            if (theirs == own)
                continue;
            const int theirLayer = theirs ? layerOf(layers, *theirs) : -1;
            // A strictly lower line passes; same-line and higher targets are reported.
            if (theirs && theirLayer < ownLayer)
                continue;
            const QString why = !theirs ? QStringLiteral("a folder of no layer")
                                : theirLayer == ownLayer
                                    ? QStringLiteral("%1 is on the same layer").arg(*theirs)
                                    : QStringLiteral("%1 is above").arg(*theirs);
            // Layer 0 has nothing below it, which the message renders as "only itself".
            const QStringList allowed = below(layers, ownLayer);
            found.append(QStringLiteral("%1:%2: includes \"%3\" (%4); %5 may include %6")
                             .arg(path)
                             .arg(n + 1)
                             .arg(written, why, *own, allowed.isEmpty() ? QStringLiteral("only itself") : allowed.join(QStringLiteral(", "))));
        }
    }
    return found;
}

} // namespace IncludeLayers
