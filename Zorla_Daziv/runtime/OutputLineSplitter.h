#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

// Turns a child's output bytes into lines. UTF-8 is decoded with the decoder's
// state kept between reads, so a character cut by a read boundary stays whole
// and invalid bytes become U+FFFD. Lines end at any line separator (LF, VT, FF,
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

    QStringDecoder m_decoder{QStringDecoder::Utf8};
    QString m_fragment;
};
