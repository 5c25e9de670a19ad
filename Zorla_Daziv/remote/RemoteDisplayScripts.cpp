/*
 * Builds the source texts that run on the remote Mac: two Swift programs that share the same
 * mode-listing prelude, and one shell command. Nothing runs here; the caller sends the Swift text
 * to the remote interpreter on standard input and the shell text to bash. Because displayMode and
 * nativeMode start from the same listing, both choose among the same candidate modes.
 */
#include "remote/RemoteDisplayScripts.h"

#include <QStringList>

namespace RemoteDisplayScripts {

namespace {

// Asks for the duplicate low-resolution modes too, so that the one-to-one variants are listed; if
// the call fails, the list is empty.
const char *const listModes = R"swift(let display = CGMainDisplayID()
let options = [kCGDisplayShowDuplicateLowResolutionModes: kCFBooleanTrue] as CFDictionary
let modes = (CGDisplayCopyAllDisplayModes(display, options) as? [CGDisplayMode]) ?? []
)swift";

} // namespace

QString displayMode(int width)
{
    // The width is spliced in as a Swift integer literal. The filter keeps only modes whose pixel
    // width equals their width. Tie example: with target 1600 and kept widths 1440 and 1760, both
    // are 160 away, so the offset comparison picks whichever was listed first.
    return QStringLiteral("import CoreGraphics\nimport AppKit\n\nlet target = %1\n").arg(width) + QLatin1String(listModes)
        + QLatin1String(R"swift(let kept = modes.filter { $0.width >= 1280 && $0.width <= 2200 && $0.refreshRate >= 50 && $0.pixelWidth == $0.width }
let chosen = kept.enumerated().min { a, b in
    let da = abs(a.element.width - target)
    let db = abs(b.element.width - target)
    return da != db ? da < db : a.offset < b.offset
}?.element
if let mode = chosen {
    var config: CGDisplayConfigRef?
    if CGBeginDisplayConfiguration(&config) == .success {
        CGConfigureDisplayWithDisplayMode(config, display, mode, nil)
        CGCompleteDisplayConfiguration(config, .forSession)
    }
}
var w = 0, h = 0, pw = 0, ph = 0
if let current = CGDisplayCopyDisplayMode(display) {
    w = current.width; h = current.height; pw = current.pixelWidth; ph = current.pixelHeight
}
let pictures = [
    "/System/Library/Desktop Pictures/Solid Colors/Black.heic",
    "/System/Library/Desktop Pictures/Solid Colors/Solid Aqua Blue.heic",
    "/System/Library/Desktop Pictures/Solid Colors/Solid Gray.heic",
]
var wallpaper = false
for path in pictures where !wallpaper && FileManager.default.fileExists(atPath: path) {
    let url = URL(fileURLWithPath: path)
    for screen in NSScreen.screens {
        if (try? NSWorkspace.shared.setDesktopImageURL(url, for: screen, options: [:])) != nil {
            wallpaper = true
        }
    }
}
print("res=\(w)x\(h) framebuffer=\(pw)x\(ph) wallpaper=\(wallpaper)")
)swift");
}

QString nativeMode()
{
    // Because the comparison is <=, a later mode replaces best only when its pixel area is
    // strictly larger, so the first mode of the largest area wins. If no mode qualifies or the
    // configuration cannot begin, the program prints zeros.
    return QStringLiteral("import CoreGraphics\n\n") + QLatin1String(listModes) + QLatin1String(R"swift(var best: CGDisplayMode? = nil
for mode in modes where mode.refreshRate >= 50 {
    if let current = best, mode.pixelWidth * mode.pixelHeight <= current.pixelWidth * current.pixelHeight {
        continue
    }
    best = mode
}
var w = 0, h = 0, pw = 0, ph = 0
var config: CGDisplayConfigRef?
if let mode = best, CGBeginDisplayConfiguration(&config) == .success {
    CGConfigureDisplayWithDisplayMode(config, display, mode, nil)
    CGCompleteDisplayConfiguration(config, .forSession)
    w = mode.width; h = mode.height; pw = mode.pixelWidth; ph = mode.pixelHeight
}
print("restored=\(w)x\(h) framebuffer=\(pw)x\(ph)")
)swift");
}

QString wallpaperCommand()
{
    QStringList lines;
    // Each quit discards its error output, and the semicolon lets the next line run anyway; the
    // final true makes the whole command end with status 0 even when every quit fails.
    for (const char *app : {"iwallpaper", "Plash", "Live Wallpaper", "Wallcat"})
        lines.append(QStringLiteral("osascript -e 'tell application \"%1\" to quit' 2>/dev/null;").arg(QLatin1String(app)));
    lines.append(QStringLiteral("true"));
    return lines.join(QLatin1Char('\n'));
}

} // namespace RemoteDisplayScripts
