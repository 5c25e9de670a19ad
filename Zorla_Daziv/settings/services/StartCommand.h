#pragma once

#include <QList>
#include <QString>

#include <optional>

// How the editor lets the user write a service's start command: a plain
// command, a script with arguments, or a raw shell line. The mode and its
// fields live only while the editor is open; the stored command is worked
// out from them (compose) and they from it (infer). Pure functions.
enum class StartMode {
    direct,
    script,
    advanced,
};

namespace StartModes {

const QList<StartMode> &allCases();
QString rawValue(StartMode mode);
std::optional<StartMode> fromRawValue(const QString &raw);
// "startMode.direct", …
QString labelKey(StartMode mode);

} // namespace StartModes

// The editor's start fields.
struct StartFields {
    StartMode mode = StartMode::direct;
    QString directCommand;
    QString scriptPath; // as the user sees it: unquoted
    QString scriptArgs; // as typed
    QString advancedCommand;

    bool operator==(const StartFields &) const = default;
};

namespace StartCommand {

// The command the fields stand for, in the fields' own mode. A script runs
// through bash, its path shell-quoted when it holds anything beyond plain
// path characters (a leading "~/" stays outside the quotes, so the shell
// still expands it); the arguments go in trimmed, as typed. A script mode
// without a path gives the empty text.
QString compose(const StartFields &fields);

// The mode and fields a stored command is shown with; the first rule that
// applies wins: a shell word then a script, a script first (a leading "./"
// is dropped), a line with shell operators or a leading VAR=, else direct.
// Words are cut at spaces outside single quotes; a quoted script path is
// read back without its quotes.
StartFields infer(const QString &command);

// Whether the path names a shell script by its suffix (any case).
bool isScriptPath(const QString &path);

// The path the script field stands for: absolute and "~" paths expanded,
// anything else under the working folder (itself "~"-expanded). Nothing is
// normalised; the empty text stays empty.
QString resolveScriptPath(const QString &scriptPath, const QString &workingDirectory);

// The script field's text for a chosen file: relative to `base` (the
// working folder, "~"-expanded, without trailing "/") when inside it, else
// the absolute path.
QString browsedScriptPath(const QString &chosen, const QString &base);

// The path as one shell word: unchanged when every character is one of
// [A-Za-z0-9_./+@%,:=-], else single-quoted with a leading "~/" kept outside.
QString shellWord(const QString &path);

} // namespace StartCommand
