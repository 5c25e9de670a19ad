#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The pieces of every ssh command line the runtime builds. All pure.
//
// The destination comes last, after "--", so nothing in it is read as an
// option; host and user are refused when empty, when they begin with "-" or
// hold blanks or control characters.
namespace SshCommandLine {

// The socket of the connection-sharing master, per remote user, host and port.
QString controlPath();

// The fixed options with connection sharing, without the leading "-n".
QStringList sharedOptions();
// "-n" and the shared options: every remote command of a service.
QStringList commandOptions();

// "-i" and the expanded key path (then "-o", "IdentitiesOnly=yes" when asked)
// when a file exists at the key path; a leading "~" is this user's home.
// Nothing for an absent key or a path that names no file; `missing` then
// holds that path (for the caller's log line), otherwise it is left alone.
QStringList keyOptions(const std::optional<QString> &keyPath, bool identitiesOnly, QString *missing = nullptr);

// "user@host", or the host alone without a user. Nothing (with the reason in
// `error`) when either is unusable.
std::optional<QString> destination(const QString &host, const std::optional<QString> &user, QString *error = nullptr);
bool isUsableName(const QString &text);

// The text in single quotes for a POSIX shell; a single quote inside becomes
// '\'' .
QString singleQuoted(const QString &text);
// A remote path for the remote shell: single-quoted, except that a leading
// "~/" (or a lone "~") stays outside the quotes so the remote home applies.
QString quotedRemotePath(const QString &path);

// Put in front of every remote service command so the remote user's version
// and package managers are on the path; the command follows directly.
QString environmentPreamble();

} // namespace SshCommandLine
