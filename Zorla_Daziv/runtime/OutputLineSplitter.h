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
// out early, for prompts that end without a newline).
class OutputLineSplitter
{
public:
    // A fragment this long is handed out as a line without waiting.
    static constexpr qsizetype maxFragment = 64 * 1024;

    QStringList feed(QByteArrayView bytes);
    bool hasFragment() const { return !m_fragment.isEmpty(); }
    QString takeFragment();
    // End of output: what is left, an incomplete character as U+FFFD.
    QStringList finish();

private:
    QStringList split(const QString &text);

    QByteArray m_carry; // the start of a character that a read cut off
    QString m_fragment;
};
