#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// A localised template with one text value, cut once around the places the
// value goes: filled for line after line it needs no parsing, and its console
// form is the pieces' bytes, made once, around the value's. A value that
// begins in the other direction than the sentence is set apart in its
// isolate, as localized() sets it apart. Immutable, so an activity entry can
// keep it to be filled only when somebody reads it.
class SplitTemplate
{
public:
    // `text` as the language table has it ("Log line: %1$@"), laid out in
    // `sentence` direction (its language's).
    explicit SplitTemplate(const QString &text, Qt::LayoutDirection sentence = Qt::LeftToRight);

    // The same as ReadingDirection::filled(text, {value}) in a language of
    // the sentence's direction.
    QString filled(QStringView value) const;
    // Appends Diagnostics::consoleBytes(filled(value)).
    void appendConsoleBytes(QByteArray &out, QStringView value) const;
    // The same, with the value's own console form made before, and
    // whether it holds no right-to-left letter nor isolate
    // (ReadingDirection::withoutRightToLeft), which spares a left-to-right
    // sentence a look at the value itself.
    void appendConsoleBytes(QByteArray &out, QStringView value, QByteArrayView valueBytes,
                            bool valueWithoutRightToLeft) const;

private:
    // The pieces' bytes around each place of the value, which
    // `appendValue()` appends to `out`, set apart by `opening` unless null.
    template <typename AppendValue>
    void appendFilled(QByteArray &out, QChar opening, AppendValue appendValue) const;

    QString m_text;
    Qt::LayoutDirection m_sentence;
    // The filled text's pieces between the value's places (one more than
    // there are places) and their console forms; empty when the text could
    // not be cut, and each value is filled in the slow way.
    QStringList m_pieces;
    QList<QByteArray> m_pieceBytes;
};
