#include "platform/DesktopEntryExec.h"

namespace DesktopEntryExec {

namespace {

// The string layer: a backslash and the escapes \s \n \t \r \\.
QString unescapeString(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': out.append(QLatin1Char(' ')); break;
        case 'n': out.append(QLatin1Char('\n')); break;
        case 't': out.append(QLatin1Char('\t')); break;
        case 'r': out.append(QLatin1Char('\r')); break;
        default: out.append(next); break; // "\\" and anything else
        }
    }
    return out;
}

} // namespace

QString quoteProgram(const QString &program)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c.category() == QChar::Other_Control)
            return {};
        // Inside double quotes these four take a backslash; a literal "%"
        // would start a field code.
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted.append(QLatin1Char('\\'));
        if (c == QLatin1Char('%'))
            quoted.append(QLatin1Char('%'));
        quoted.append(c);
    }
    quoted.append(QLatin1Char('"'));
    // The string layer doubles every backslash of the quoting layer.
    return quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
}

std::optional<QString> program(const QString &execValue)
{
    const QString line = unescapeString(execValue).trimmed();
    if (line.isEmpty())
        return std::nullopt;
    QString arg;
    qsizetype i = 0;
    if (line.at(0) == QLatin1Char('"')) {
        for (i = 1; i < line.size(); ++i) {
            const QChar c = line.at(i);
            if (c == QLatin1Char('"'))
                break;
            if (c == QLatin1Char('\\') && i + 1 < line.size())
                arg.append(line.at(++i));
            else
                arg.append(c);
        }
        if (i == line.size())
            return std::nullopt; // no closing quote
    } else {
        while (i < line.size() && !line.at(i).isSpace())
            arg.append(line.at(i++));
    }
    return arg.replace(QStringLiteral("%%"), QStringLiteral("%"));
}

} // namespace DesktopEntryExec
