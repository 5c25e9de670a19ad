/*
 * Fills a localised one-value template for value after value without parsing it again, either as a
 * QString or straight as console bytes. The constructor fills the template once with a marker
 * character and splits on the marker, keeping every piece and its console bytes. Each later fill
 * joins the pieces around the value. A non-null isolate opening from ReadingDirection wraps each
 * place of the value. With no pieces kept, every fill falls back to TextTemplate::fill on the
 * whole text.
 */
#include "rules/SplitTemplate.h"

#include "l10n/ReadingDirection.h"
#include "l10n/TextTemplate.h"
#include "platform/Diagnostics.h"

#include <cstring>

namespace {

// A noncharacter: no table's text holds it, so where it lands after filling
// is exactly where the value goes.
constexpr QChar marker(0xFFFF);

} // namespace

SplitTemplate::SplitTemplate(const QString &text, Qt::LayoutDirection sentence) : m_text(text), m_sentence(sentence)
{
    // A text that already holds the marker could not be cut at the right places, so m_pieces stays
    // empty and every fill takes the slow path.
    if (text.contains(marker))
        return;
    const QString filled = TextTemplate::fill(text, {QString(marker)});
    // A marker in k places gives k+1 pieces, empty ones included; a marker at the very end leaves
    // an empty last piece.
    m_pieces = filled.split(marker);
    for (const QString &piece : std::as_const(m_pieces))
        m_pieceBytes.append(Diagnostics::consoleBytes(piece));
}

QString SplitTemplate::filled(QStringView value) const
{
    if (m_pieces.isEmpty())
        return TextTemplate::fill(m_text, ReadingDirection::valuesSetApart({value.toString()}, m_sentence));
    // Decided once per value; null means no isolate is needed and each place gets the bare value.
    const QChar opening = ReadingDirection::isolateOpening(value, m_sentence);
    QString text = m_pieces.first();
    // The value goes before every piece after the first, so it lands in exactly the k places
    // between the k+1 pieces.
    for (qsizetype i = 1; i < m_pieces.size(); ++i) {
        if (opening.isNull()) {
            text += value;
        } else {
            text += opening;
            text += value;
            text += ReadingDirection::closingIsolate();
        }
        text += m_pieces.at(i);
    }
    return text;
}

namespace {

// A piece added to a line being made for every log line: a plain copy,
// without the general insertion's checks.
void appendBytes(QByteArray &out, QByteArrayView piece)
{
    if (piece.isEmpty())
        return;
    // Grows by exactly the piece and copies it. Empty pieces return early because their data may
    // be null.
    const qsizetype at = out.size();
    out.resize(at + piece.size());
    std::memcpy(out.data() + at, piece.constData(), size_t(piece.size()));
}

} // namespace

void SplitTemplate::appendConsoleBytes(QByteArray &out, QStringView value) const
{
    if (m_pieces.isEmpty()) {
        out += Diagnostics::consoleBytes(filled(value));
        return;
    }
    appendFilled(out, ReadingDirection::isolateOpening(value, m_sentence),
                 [&] { Diagnostics::appendConsoleBytes(out, value); });
}

void SplitTemplate::appendConsoleBytes(QByteArray &out, QStringView value, QByteArrayView valueBytes,
                                       bool valueWithoutRightToLeft) const
{
    if (m_pieces.isEmpty()) {
        out += Diagnostics::consoleBytes(filled(value));
        return;
    }
    // The caller's flag spares ReadingDirection a scan of the value, and the value's ready-made
    // bytes are copied as they are.
    appendFilled(out, ReadingDirection::isolateOpening(value, m_sentence, valueWithoutRightToLeft),
                 [&] { appendBytes(out, valueBytes); });
}

template <typename AppendValue>
void SplitTemplate::appendFilled(QByteArray &out, QChar opening, AppendValue appendValue) const
{
    // Never empty here: m_pieceBytes is built alongside m_pieces and has one entry per piece.
    appendBytes(out, m_pieceBytes.first());
    for (qsizetype i = 1; i < m_pieceBytes.size(); ++i) {
        if (opening.isNull()) {
            appendValue();
        } else {
            Diagnostics::appendConsoleBytes(out, QStringView(&opening, 1));
            appendValue();
            const QChar closing = ReadingDirection::closingIsolate();
            Diagnostics::appendConsoleBytes(out, QStringView(&closing, 1));
        }
        appendBytes(out, m_pieceBytes.at(i));
    }
}
