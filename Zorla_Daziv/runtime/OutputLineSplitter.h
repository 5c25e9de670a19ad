#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// Turns a child's output bytes into lines. An incomplete UTF-8 sequence at
// the end of a read is held back for the next one, so a character cut by a
// read boundary stays whole, and invalid bytes become U+FFFD. (Qt 6.4's
// stateful QStringDecoder loses the byte after a carried sequence that turns
// out invalid, so the carry is done here.) Lines end at any line separator (LF, VT, FF,
// CR, NEL, LS, PS); empty pieces are dropped, so CR LF ends one line. The text
// after the last separator is kept until more arrives (takeFragment() hands it
// out early, for prompts that end without a newline). A line longer than
// maxLineLength is handed out at once, cut to that length with cutMark()
// after it, and the rest of it is dropped up to its line end, so an output
// without line breaks holds no more than one line in memory.
class OutputLineSplitter
{
public:
    static constexpr qsizetype maxLineLength = 16 * 1024; // characters
    static QString cutMark() { return QStringLiteral(" … [line cut]"); }

    QStringList feed(QByteArrayView bytes);
    bool hasFragment() const { return !m_fragment.isEmpty(); }
    QString takeFragment();
    // What is held back goes unseen: the output does not go on from it.
    void discard();
    // End of output: what is left, an incomplete character as U+FFFD.
    QStringList finish();

private:
    QStringList split(QStringView text);

    QByteArray m_carry; // the start of a character that a read cut off
    QString m_fragment;
    bool m_dropping = false; // in the rest of a line that was cut
};
