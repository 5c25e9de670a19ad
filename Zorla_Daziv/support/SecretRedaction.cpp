#include "support/SecretRedaction.h"

#include "platform/Graphemes.h"

#include <QRegularExpression>

#include <functional>

namespace {

const QString redacted = QStringLiteral("[REDACTED]");

constexpr auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

const QRegularExpression &blockBegin()
{
    static const QRegularExpression re(QStringLiteral("-----BEGIN [A-Z0-9 ]*PRIVATE KEY( BLOCK)?-----"), options);
    return re;
}

const QRegularExpression &blockEnd()
{
    static const QRegularExpression re(QStringLiteral("-----END [A-Z0-9 ]*PRIVATE KEY( BLOCK)?-----"), options);
    return re;
}

// scheme://user:password@host. A password may hold "/", "@", "?" or "#"
// written as they are: the user information ends at the last "@" of the
// address. A port and a path ("host:8080/…") are not taken for one.
const QRegularExpression &urlPassword()
{
    static const QRegularExpression re(
        QStringLiteral(R"((\b[a-z][a-z0-9+.\-]*://[^\s/?#@:"'<>]*:)(?![0-9]+[/?#])[^\s"'<>]+(@)(?=[^\s@"'<>]*(?:[\s"'<>]|$)))"),
        options);
    return re;
}

// A quoted value, with its escaped quotes.
const QString quotedValue = QStringLiteral(R"("(?:[^"\\]|\\.)*"?|'(?:[^'\\]|\\.)*'?)");

// A key named like a secret, its separator, then its value: quoted (escaped
// quotes and all), or up to the next blank, quote or closing bracket; ";"
// and "," end it only before a blank, "&" also before a query's next
// "name=". An authorization's scheme word
// goes with it. A key with an empty value does not take the next key, after
// a blank, as its value, so "password: token: …" loses the token; what
// stands right after the separator, or looks like a key without a value
// after it ("mysecret==", "mytoken:" at the end), is a value.
const QRegularExpression &keyedValue()
{
    static const QString key =
        QStringLiteral(R"([a-z0-9_.\-]*(?:password|passwd|secret|token|api[_\-]?key|authorization)[a-z0-9_.\-]*["']?\s*[:=])");
    static const QString word =
        QStringLiteral(R"([^\s"',;&)}\]]+(?:(?:[;,]+|&(?![a-z0-9_.\-]*=))[^\s"',;&)}\]]+)*)");
    static const QRegularExpression re(
        QStringLiteral(R"(((?<![a-z0-9_.\-])%1\s*)(%2|(?:(?<=[:=])|(?!%1\s*[^\s=:]))(?:(?:bearer|basic|token|digest)\s+)?%3))")
            .arg(key, quotedValue, word),
        options);
    return re;
}

// A secret-named option and its value as the next word: "--password hunter2".
const QRegularExpression &optionValue()
{
    static const QRegularExpression re(
        QStringLiteral(R"(((?<![a-z0-9_\-])--?[a-z0-9_\-]*(?:password|passwd|secret|token|api[_\-]?key)[a-z0-9_\-]*[ \t]+))"
                       R"((%1|(?!-)[^\s"']+))")
            .arg(quotedValue),
        options);
    return re;
}

// Regular expressions refuse text that is not proper UTF-16, so a lone half
// of a surrogate pair would let everything through: it becomes U+FFFD, as it
// would in the bundle's UTF-8 anyway.
QString withoutLoneSurrogates(const QString &text)
{
    QString out = text; // copied only when one is found
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            out[i] = QChar(QChar::ReplacementCharacter);
    }
    return out;
}

// Whole headers whose values are sessions.
const QRegularExpression &cookieHeader()
{
    static const QRegularExpression re(QStringLiteral(R"(((?<![a-z0-9_\-])(?:set-)?cookie[ \t]*:[ \t]*)[^\r\n]+)"),
                                       options);
    return re;
}

// key=, token= and access_token= in an address's query or fragment.
const QRegularExpression &queryKey()
{
    static const QRegularExpression re(QStringLiteral(R"(([?&#;](?:key|token|access_token)=)[^\s&#"'<>]+)"), options);
    return re;
}

const QRegularExpression &bearerToken()
{
    static const QRegularExpression re(QStringLiteral(R"(\b(bearer\s+)[a-z0-9\-._~+/]{8,}=*)"), options);
    return re;
}

// Tokens recognisable on their own, wherever they stand: AWS access key ids,
// GitHub tokens, "sk-" API keys, Slack tokens and JSON web tokens.
const QRegularExpression &standaloneToken()
{
    static const QRegularExpression re(
        QStringLiteral(R"((?<![A-Za-z0-9_\-])(?:)"
                       R"((?:AKIA|ASIA)[0-9A-Z]{16})"
                       R"(|gh[pousr]_[A-Za-z0-9]{30,})"
                       R"(|github_pat_[A-Za-z0-9_]{30,})"
                       R"(|sk-[A-Za-z0-9_\-]{16,})"
                       R"(|xox[abposre]-[A-Za-z0-9\-]{10,})"
                       R"(|eyJ[A-Za-z0-9_\-]{4,}\.eyJ[A-Za-z0-9_\-]{4,}\.[A-Za-z0-9_\-]*)"
                       R"()(?![A-Za-z0-9_\-]))"));
    return re;
}

QString replaceAll(const QString &text, const QRegularExpression &re, const std::function<QString(const QRegularExpressionMatch &)> &with)
{
    QString out;
    qsizetype from = 0;
    for (const QRegularExpressionMatch &m : re.globalMatch(text)) {
        out += QStringView(text).mid(from, m.capturedStart() - from);
        out += with(m);
        from = m.capturedEnd();
    }
    if (from == 0)
        return text;
    out += QStringView(text).mid(from);
    return out;
}

} // namespace

QString SecretRedaction::withoutKeyBlocks(const QString &message)
{
    QString out;
    qsizetype from = 0;
    while (from <= message.size()) {
        if (m_insideKeyBlock) {
            const QRegularExpressionMatch end = blockEnd().match(message, from);
            if (!end.hasMatch()) {
                out += redacted;
                return out;
            }
            out += redacted;
            from = end.capturedEnd();
            m_insideKeyBlock = false;
            continue;
        }
        const QRegularExpressionMatch begin = blockBegin().match(message, from);
        if (!begin.hasMatch()) {
            out += QStringView(message).mid(from);
            return out;
        }
        out += QStringView(message).mid(from, begin.capturedStart() - from);
        from = begin.capturedStart();
        m_insideKeyBlock = true;
    }
    return out;
}

QString SecretRedaction::redact(const QString &message, qsizetype keepCharacters)
{
    QString text = withoutKeyBlocks(withoutLoneSurrogates(message));
    if (keepCharacters >= 0)
        text.truncate(Graphemes::prefixLength(text, keepCharacters));
    text = replaceAll(text, urlPassword(), [](const QRegularExpressionMatch &m) {
        return m.captured(1) + redacted + m.captured(2);
    });
    text = replaceAll(text, keyedValue(), [](const QRegularExpressionMatch &m) {
        const QString value = m.captured(2);
        const QChar first = value.front();
        const bool quoted = first == u'"' || first == u'\'';
        return m.captured(1) + (quoted ? first + redacted + first : redacted);
    });
    text = replaceAll(text, optionValue(), [](const QRegularExpressionMatch &m) {
        const QString value = m.captured(2);
        const QChar first = value.front();
        const bool quoted = first == u'"' || first == u'\'';
        return m.captured(1) + (quoted ? first + redacted + first : redacted);
    });
    const auto keepFirst = [](const QRegularExpressionMatch &m) { return m.captured(1) + redacted; };
    text = replaceAll(text, cookieHeader(), keepFirst);
    text = replaceAll(text, queryKey(), keepFirst);
    text = replaceAll(text, bearerToken(), keepFirst);
    text = replaceAll(text, standaloneToken(), [](const QRegularExpressionMatch &) { return redacted; });
    return text;
}

void SecretRedaction::skip(const QString &message)
{
    withoutKeyBlocks(message);
}
