#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// The INI form of settings.ini, compatible with what QSettings reads and
// writes: keys of "[General]" stand alone, keys of another section "S" read
// as "S/key"; values are text with QSettings' quoting and escapes. An
// unquoted value with commas stays one text ("a, b"). Parsing never fails:
// lines it cannot read are skipped, as QSettings does.
namespace IniText {

QMap<QString, QString> parse(const QByteArray &bytes);

// A file in that form as its lines: a change rewrites the lines of the key
// it changes and nothing else, so whatever the program does not know
// (comments, other programs' keys, lines it cannot read, shapes of key it
// would write differently) stays as it was.
class Document
{
public:
    static Document parse(const QByteArray &bytes);

    // As parse() above reads them.
    const QMap<QString, QString> &values() const { return m_values; }
    // Sets the key (in the place of its last line, or at the end of its
    // section), or removes every line of it.
    void set(const QString &key, const std::optional<QString> &value);
    QByteArray text() const;

private:
    struct Line {
        QByteArray raw;
        QString section; // the prefix ("S/", empty for the general one) it is under
        QString key;     // empty: not a key's line
        bool header = false;
    };
    QList<Line> m_lines;
    QMap<QString, QString> m_values;
};

} // namespace IniText
