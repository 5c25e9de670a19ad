#include "platform/PrettyHostName.h"

#include <QFile>

#include <climits>
#include <unistd.h>

namespace {

// The file is a list of shell-style assignments; the value may be in double
// quotes (with backslash escapes) or single quotes.
QString unquoted(const QString &raw)
{
    const QString value = raw.trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))
        return value.mid(1, value.size() - 2);
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
        QString text;
        const QString inner = value.mid(1, value.size() - 2);
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner.at(i) == QLatin1Char('\\') && i + 1 < inner.size())
                ++i;
            text.append(inner.at(i));
        }
        return text;
    }
    return value;
}

} // namespace

namespace PrettyHostName {

std::optional<QString> read(const QString &machineInfoPath)
{
    QFile file(machineInfoPath);
    // A small file of a few lines; a bound keeps a strange one from being read whole.
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(64 * 1024);
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QLatin1String("PRETTY_HOSTNAME=")))
            continue;
        const QString value = unquoted(trimmed.mid(int(qstrlen("PRETTY_HOSTNAME="))));
        if (value.trimmed().isEmpty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

QString deviceName(const QString &fallback, const QString &machineInfoPath)
{
    if (const std::optional<QString> pretty = read(machineInfoPath))
        return *pretty;
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0')
        return QString::fromUtf8(name);
    return fallback;
}

} // namespace PrettyHostName
