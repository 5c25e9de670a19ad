#include "platform/IniText.h"

#include <QList>

namespace IniText {

namespace {

const QString generalSection = QStringLiteral("General");

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool isPlainKeyChar(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-'
           || c == u'.';
}

// "%XX" and "%UXXXX" are characters, "\" separates groups.
QString unescapeKey(const QString &text)
{
    QString key;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            key += u'/';
        } else if (c == u'%' && i + 5 < text.size() && text.at(i + 1) == u'U') {
            bool ok = false;
            const uint code = text.mid(i + 2, 4).toUInt(&ok, 16);
            key += ok ? QChar(char16_t(code)) : c;
            i += ok ? 5 : 0;
        } else if (c == u'%' && i + 2 < text.size()) {
            bool ok = false;
            const uint code = text.mid(i + 1, 2).toUInt(&ok, 16);
            key += ok ? QChar(char16_t(code)) : c;
            i += ok ? 2 : 0;
        } else {
            key += c;
        }
    }
    return key;
}

QString escapeKey(const QString &key)
{
    QString text;
    for (const QChar c : key) {
        const char16_t u = c.unicode();
        if (u == u'/')
            text += u'\\';
        else if (isPlainKeyChar(u))
            text += c;
        else if (u <= 0xFF)
            text += u'%' + QString::number(u, 16).toUpper().rightJustified(2, u'0');
        else
            text += QStringLiteral("%U") + QString::number(u, 16).toUpper().rightJustified(4, u'0');
    }
    return text;
}

// Reads the escape after a backslash at text[i]; moves i to its last character.
QString unescapeOne(const QString &text, qsizetype &i)
{
    if (i + 1 >= text.size())
        return {};
    const QChar c = text.at(++i);
    switch (c.unicode()) {
    case u'a': return QStringLiteral("\a");
    case u'b': return QStringLiteral("\b");
    case u'f': return QStringLiteral("\f");
    case u'n': return QStringLiteral("\n");
    case u'r': return QStringLiteral("\r");
    case u't': return QStringLiteral("\t");
    case u'v': return QStringLiteral("\v");
    case u'x': {
        qsizetype end = i + 1;
        while (end < text.size() && isHexDigit(text.at(end)) && end - i <= 4)
            ++end;
        const uint code = text.mid(i + 1, end - i - 1).toUInt(nullptr, 16);
        i = end - 1;
        return QString(QChar(char16_t(code)));
    }
    default:
        if (c >= u'0' && c <= u'7') {
            qsizetype end = i;
            while (end < text.size() && text.at(end) >= u'0' && text.at(end) <= u'7' && end - i < 3)
                ++end;
            const uint code = text.mid(i, end - i).toUInt(nullptr, 8);
            i = end - 1;
            return QString(QChar(char16_t(code)));
        }
        return QString(c); // \" \' \\ \? and anything else stand for themselves
    }
}

// The value after "=": quoted parts keep their blanks, unquoted ones are
// trimmed at both ends, ";" outside quotes starts a comment.
QString unescapeValue(const QString &text)
{
    QString value;
    bool quoted = false;
    qsizetype keepUpTo = 0; // blanks after this length came unquoted at the end
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'"') {
            quoted = !quoted;
            keepUpTo = value.size();
            continue;
        }
        if (!quoted && c == u';')
            break;
        if (c == u'\\') {
            value += unescapeOne(text, i);
            keepUpTo = value.size();
            continue;
        }
        if (!quoted && (c == u' ' || c == u'\t') && value.size() == keepUpTo && value.isEmpty())
            continue; // leading blanks
        value += c;
        if (quoted || (c != u' ' && c != u'\t'))
            keepUpTo = value.size();
    }
    value.truncate(keepUpTo);
    return value;
}

QString escapeValue(const QString &value)
{
    const QString text = value.startsWith(u'@') ? u'@' + value : value;
    QString out;
    bool needsQuotes = text.startsWith(u' ') || text.endsWith(u' ');
    bool escapeNextIfHex = false;
    for (const QChar c : text) {
        if (c == u';' || c == u',' || c == u'=')
            needsQuotes = true;
        if (escapeNextIfHex && isHexDigit(c)) {
            out += QStringLiteral("\\x") + QString::number(c.unicode(), 16);
            continue;
        }
        escapeNextIfHex = false;
        if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += c;
        } else if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
            out += QStringLiteral("\\x") + QString::number(c.unicode(), 16);
            escapeNextIfHex = true;
        } else {
            out += c;
        }
    }
    return needsQuotes ? u'"' + out + u'"' : out;
}

} // namespace

QMap<QString, QString> parse(const QByteArray &bytes)
{
    QMap<QString, QString> values;
    QString prefix;
    for (const QByteArray &rawLine : bytes.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype end = line.indexOf(u']');
            const QString section = unescapeKey(line.mid(1, end < 0 ? -1 : end - 1).trimmed());
            prefix = section.compare(generalSection, Qt::CaseInsensitive) == 0 || section.isEmpty()
                ? QString()
                : section + u'/';
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString key = prefix + unescapeKey(line.left(equals).trimmed());
        QString value = unescapeValue(line.mid(equals + 1));
        // QSettings marks typed values with "@" ("@Invalid()" holds nothing);
        // a text that starts with "@" is written "@@".
        if (value == QLatin1String("@Invalid()")) {
            values.remove(key);
            continue;
        }
        if (value.startsWith(QLatin1String("@@")))
            value.remove(0, 1);
        values.insert(key, value);
    }
    return values;
}

QByteArray serialize(const QMap<QString, QString> &values)
{
    QMap<QString, QList<QString>> sections; // section → its "key=value" lines, sorted by key
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        const QString section = slash < 0 ? generalSection : it.key().left(slash);
        const QString key = slash < 0 ? it.key() : it.key().mid(slash + 1);
        sections[section].append(escapeKey(key) + u'=' + escapeValue(it.value()));
    }
    QString text;
    // QSettings puts the general section first.
    QList<QString> order = sections.keys();
    if (order.removeOne(generalSection))
        order.prepend(generalSection);
    for (const QString &section : order) {
        if (!text.isEmpty())
            text += u'\n';
        text += u'[' + (section == generalSection ? section : escapeKey(section)) + QStringLiteral("]\n");
        for (const QString &line : sections.value(section))
            text += line + u'\n';
    }
    return text.toUtf8();
}

} // namespace IniText
