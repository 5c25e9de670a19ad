/*
 * Replaces "$" names in an action's text with event values. placeholderAt recognises the name at a
 * "$" by trying the names in a fixed order. expandWith copies the text around it and lets the
 * caller decide what each name becomes: the raw value, a percent-encoded value, or, for the shell,
 * a quoted reference to an environment variable that the command's environment carries.
 */
#include "rules/TemplateExpansion.h"

#include <QUrl>

#include <functional>

TemplateValues TemplateValues::of(const ServiceConfig &config, const std::optional<QString> &logLine,
                                  const QStringList &captures, std::optional<qint32> pid)
{
    return TemplateValues{config.port, config.name, config.workingDirectory, logLine.value_or(QString()), pid, captures};
}

namespace {

struct Placeholder {
    qsizetype length = 0; // of the name in the text, "$" included
    QString variable;     // environment variable of the shell form
    QString value;
};

// The name starting at `at` (which holds a "$"), tried in the fixed order.
std::optional<Placeholder> placeholderAt(QStringView text, qsizetype at, const TemplateValues &values)
{
    // The text after the "$", so the names are matched as prefixes: "$PORTS" expands PORT and
    // leaves "S".
    const QStringView rest = text.mid(at + 1);
    auto named = [&](QLatin1String name, QString value) -> std::optional<Placeholder> {
        if (!rest.startsWith(name))
            return std::nullopt;
        // The length counts the "$", so the caller skips name plus one character; the shell
        // variable is the name with "ZD_" in front.
        return Placeholder{name.size() + 1, QLatin1String("ZD_") + name, std::move(value)};
    };
    if (auto p = named(QLatin1String("PORT"), QString::number(values.port)))
        return p;
    if (auto p = named(QLatin1String("SERVICE"), values.service))
        return p;
    if (auto p = named(QLatin1String("DIR"), values.directory))
        return p;
    if (auto p = named(QLatin1String("LOG_LINE"), values.logLine))
        return p;
    // Without a process id, "$PID" is not a name at all and stays literal.
    if (values.pid) {
        if (auto p = named(QLatin1String("PID"), QString::number(*values.pid)))
            return p;
    }
    // Only 1–9 count: "$0" stays literal. A digit above the number of captures also stays literal,
    // so with one capture "$2" is copied as it is.
    if (!rest.isEmpty() && rest.front() >= u'1' && rest.front() <= u'9') {
        const int index = rest.front().unicode() - u'0';
        if (index <= values.captures.size())
            return Placeholder{2, QStringLiteral("ZD_%1").arg(index), values.captures.at(index - 1)};
    }
    return std::nullopt;
}

QString expandWith(const QString &text, const TemplateValues &values,
                   const std::function<QString(const Placeholder &)> &insert)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype dollar = text.indexOf(u'$', i);
        if (dollar < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, dollar - i);
        // The scan resumes after the inserted value, so a value holding "$" is never expanded
        // again.
        if (const std::optional<Placeholder> p = placeholderAt(text, dollar, values)) {
            out += insert(*p);
            i = dollar + p->length;
        } else {
            // An unrecognised "$" is copied and scanning resumes at the very next character.
            out += u'$';
            i = dollar + 1;
        }
    }
    return out;
}

} // namespace

namespace TemplateExpansion {

std::optional<QString> expand(const std::optional<QString> &text, const TemplateValues &values)
{
    if (!text)
        return std::nullopt;
    return expandWith(*text, values, [](const Placeholder &p) { return p.value; });
}

std::optional<QString> expandForUrl(const std::optional<QString> &text, const TemplateValues &values)
{
    if (!text)
        return std::nullopt;
    return expandWith(*text, values, [](const Placeholder &p) {
        // Only unreserved characters survive, so "a/b c" becomes "a%2Fb%20c".
        return QString::fromLatin1(QUrl::toPercentEncoding(p.value));
    });
}

ShellCommand expandForShell(const QString &text, const TemplateValues &values)
{
    enum class Quote { none, single, dbl };
    ShellCommand command;
    Quote quote = Quote::none;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == u'$') {
            if (const std::optional<Placeholder> p = placeholderAt(text, i, values)) {
                const QString reference = QLatin1String("${") + p->variable + u'}';
                // Outside quotes, the reference is double-quoted so the shell neither splits nor
                // globs it. In single quotes, those are closed and reopened around a double-quoted
                // reference: 'x $PORT' becomes 'x '"${ZD_PORT}"''.
                if (quote == Quote::none)
                    command.text += u'"' + reference + u'"';
                else if (quote == Quote::dbl)
                    command.text += reference;
                else
                    command.text += QLatin1String("'\"") + reference + QLatin1String("\"'");
                // A name used twice inserts the same key with the same value.
                command.environment.insert(p->variable, p->value);
                i += p->length;
                continue;
            }
        }
        command.text += c;
        ++i;
        // The escaped character is copied unread, so "\$PORT" stays literal and an escaped quote
        // does not change the quoting. Inside single quotes a backslash is plain text, as the
        // shell reads it.
        if (c == u'\\' && quote != Quote::single) {
            if (i < text.size())
                command.text += text.at(i++);
        } else if (c == u'\'' && quote != Quote::dbl) {
            quote = quote == Quote::single ? Quote::none : Quote::single;
        } else if (c == u'"' && quote != Quote::single) {
            quote = quote == Quote::dbl ? Quote::none : Quote::dbl;
        }
    }
    return command;
}

} // namespace TemplateExpansion
