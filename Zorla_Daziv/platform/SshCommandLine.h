#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Every ssh command line of the program is built here, with one set of checks
// for hosts, users and remote paths. All pure.
//
// The destination comes last, after "--", so nothing in it is read as an
// option. A host or user that fails its check never reaches ssh: ssh would
// read a leading "-" as an option, and its own configuration may hand the
// names to a local shell (ProxyCommand's %h and %r).
namespace SshCommandLine {

// The one host check, HostSyntax's: a DNS name, a dotted IPv4 literal or an
// IPv6 literal with an optional interface-name scope id.
bool isValidHost(const QString &host);
// The one user check: a login name of letters, digits, ".", "_" and "-"
// (not first).
bool isValidUser(const QString &user);

// "user@host", or the host alone without a user. Nothing (with the reason in
// `error`) when either fails its check.
std::optional<QString> destination(const QString &host, const std::optional<QString> &user, QString *error = nullptr);

// Never asks for a password or a host key answer; gives up on a silent
// host after 5 s.
QStringList batchOptions();
// The socket of the connection-sharing master, per remote user, host and port.
QString controlPath();
// The batch options, keep-alives and connection sharing, without the
// leading "-n".
QStringList sharedOptions();
// "-n" and the shared options: every remote command of a service.
QStringList commandOptions();

// "-i" and the expanded key path (then "-o", "IdentitiesOnly=yes" when asked)
// when a file exists at the key path; a leading "~" is this user's home.
// Nothing for an absent key or a path that names no file; `missing` then
// holds that path (for the caller's log line), otherwise it is left alone.
QStringList keyOptions(const std::optional<QString> &keyPath, bool identitiesOnly, QString *missing = nullptr);

// The whole argument list: options, "--", the destination, then the words
// the remote side gets (joined by ssh into one line for the remote shell).
QStringList arguments(const QStringList &options, const QString &destination, const QStringList &remoteWords);

// The text in single quotes for a POSIX shell; a single quote inside becomes
// '\'' .
QString singleQuoted(const QString &text);
// A remote path for the remote shell: single-quoted, except that a leading
// "~/" (or a lone "~") stays outside the quotes so the remote home applies.
QString quotedRemotePath(const QString &path);

} // namespace SshCommandLine
