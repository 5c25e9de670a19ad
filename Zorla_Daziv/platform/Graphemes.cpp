#include "platform/Graphemes.h"

#include <QTextBoundaryFinder>

namespace Graphemes {

bool isSimple(QStringView text)
{
    // Below U+0300 only a CR LF pair joins two code units into one cluster.
    for (const QChar c : text) {
        if (c.unicode() >= 0x300 || c == u'\r')
            return false;
    }
    return true;
}

qsizetype count(QStringView text)
{
    if (isSimple(text))
        return text.size();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype clusters = 0;
    while (finder.toNextBoundary() > 0)
        ++clusters;
    return clusters;
}

qsizetype prefixLength(QStringView text, qsizetype characters)
{
    if (characters <= 0)
        return 0;
    // A cluster is at least one code unit: no cut below `characters` units.
    if (text.size() <= characters)
        return text.size();
    if (isSimple(text))
        return characters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype end = 0;
    for (qsizetype i = 0; i < characters; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text.size();
        end = next;
    }
    return end;
}

QString left(const QString &text, qsizetype characters)
{
    return text.left(prefixLength(text, characters));
}

Boundaries boundaries(QStringView text)
{
    Boundaries offsets;
    if (isSimple(text)) {
        offsets.resize(text.size() + 1);
        for (qsizetype i = 0; i <= text.size(); ++i)
            offsets[i] = i;
        return offsets;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    offsets.append(0);
    for (qsizetype p = finder.toNextBoundary(); p > 0; p = finder.toNextBoundary())
        offsets.append(p);
    if (offsets.last() != text.size()) // cannot happen; keep the table complete anyway
        offsets.append(text.size());
    return offsets;
}

} // namespace Graphemes
