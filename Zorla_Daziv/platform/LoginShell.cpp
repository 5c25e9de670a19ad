/*
 * Chooses shells from the environment and the password database. program() is for commands and
 * accepts only a known Bourne-style name. interactive() is for terminals and accepts any
 * executable file. Each has a fixed path to fall back to.
 */
#include "platform/LoginShell.h"

#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace LoginShell {

namespace {

QString shellFromPasswordDatabase()
{
    // sysconf may give -1 when the system sets no limit; 16384 bytes are used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    // A failed lookup, no entry for this uid or no shell field all give an empty string, which the
    // callers' absolute-path checks reject.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_shell)
        return {};
    return QString::fromLocal8Bit(found->pw_shell);
}

} // namespace

QString program()
{
    static const QStringList known = {QStringLiteral("bash"), QStringLiteral("zsh"), QStringLiteral("sh"),
                                      QStringLiteral("dash"), QStringLiteral("ksh"), QStringLiteral("mksh")};
    const QString shell = shellFromPasswordDatabase();
    const QFileInfo info(shell);
    // Only the file name is matched: "/usr/bin/zsh" counts, while "/usr/bin/fish" falls back to
    // /bin/bash.
    if (info.isAbsolute() && known.contains(info.fileName()) && info.isExecutable())
        return shell;
    return QStringLiteral("/bin/bash");
}

QString interactive()
{
    for (const QString &shell : {qEnvironmentVariable("SHELL"), shellFromPasswordDatabase()}) {
        const QFileInfo info(shell);
        if (info.isAbsolute() && info.isFile() && info.isExecutable())
            return shell;
    }
    return QStringLiteral("/bin/sh");
}

QStringList arguments(const QString &command, bool login)
{
    if (login)
        return {QStringLiteral("-l"), QStringLiteral("-c"), command};
    return {QStringLiteral("-c"), command};
}

} // namespace LoginShell
