#include "runtime/OutputLineSplitter.h"

#include "platform/UnitRun.h"

#include <algorithm>

namespace {

bool isLineSeparator(char16_t c)
{
    // Nearly every character lies between the controls and NEL: one
    // comparison lets those pass.
    if (char16_t(c - 0x0E) < 0x85 - 0x0E)
        return false;
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Where the run of code units from `from` on (UnitRun) holds a unit that
// may end a line, or where fewer than a run are left: the units in between
// hold none. The test lets the controls and everything from NEL on through,
// which isLineSeparator then tells apart (as signed units, those from U+8000
// on are below the controls).
qsizetype nextPossibleSeparator(const char16_t *chars, qsizetype from, qsizetype size)
{
    for (; from + UnitRun::length <= size; from += UnitRun::length) {
        const UnitRun::Units run = UnitRun::at(chars + from);
        if (UnitRun::any((run < 0x0E) | (run >= 0x85)))
            break;
    }
    return from;
}

// How many bytes at the end begin a character that needs more bytes.
qsizetype incompleteTail(QByteArrayView bytes)
{
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = uchar(bytes.at(size - back));
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: look further back
        const int needed = byte >= 0xF0 && byte <= 0xF7 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return byte >= 0xC0 && byte <= 0xF7 && back < needed ? back : 0;
    }
    return 0;
}

} // namespace

QStringList OutputLineSplitter::feed(QByteArrayView bytes)
{
    if (m_carry.isEmpty()) {
        // The usual case: decoded where it lies, without a copy.
        const qsizetype tail = incompleteTail(bytes);
        m_carry = bytes.last(tail).toByteArray();
        return split(QString::fromUtf8(bytes.first(bytes.size() - tail)));
    }
    QByteArray whole = std::exchange(m_carry, QByteArray());
    whole.append(bytes);
    const qsizetype tail = incompleteTail(whole);
    m_carry = whole.right(tail);
    whole.chop(tail);
    return split(QString::fromUtf8(whole));
}

QString OutputLineSplitter::takeFragment()
{
    return std::exchange(m_fragment, QString());
}

void OutputLineSplitter::discard()
{
    m_carry.clear();
    m_fragment.clear();
    m_dropping = false;
}

QStringList OutputLineSplitter::finish()
{
    QStringList lines = split(QString::fromUtf8(std::exchange(m_carry, QByteArray())));
    if (hasFragment())
        lines.append(takeFragment());
    return lines;
}

QStringList OutputLineSplitter::split(QStringView text)
{
    QStringList lines;
    // Read through a plain pointer: the lines appended below could be the
    // text as far as the compiler knows, which would reload it every step.
    const char16_t *const chars = text.utf16();
    const qsizetype size = text.size();
    qsizetype start = 0;
    // Adds text[start, end) to the line under way, cutting it at the limit.
    const auto add = [&](qsizetype end) {
        if (m_dropping)
            return;
        const qsizetype room = maxLineLength - m_fragment.size();
        if (end - start <= room) {
            m_fragment.append(text.mid(start, end - start));
            return;
        }
        m_fragment.append(text.mid(start, room));
        m_fragment.append(cutMark());
        lines.append(takeFragment());
        m_dropping = true;
    };
    // The usual line's units are passed over a run at a time; the run
    // that may end it, and the last few units, are looked at one by one.
    for (qsizetype i = 0; i < size;) {
        i = nextPossibleSeparator(chars, i, size);
        const qsizetype runEnd = std::min(i + UnitRun::length, size);
        for (; i < runEnd; ++i) {
            if (!isLineSeparator(chars[i]))
                continue;
            if (m_fragment.isEmpty() && !m_dropping && i - start <= maxLineLength) {
                // The usual line, whole in this read: made at its size at once.
                if (i > start)
                    lines.append(text.mid(start, i - start).toString());
            } else {
                add(i);
                if (m_dropping)
                    m_dropping = false; // its cut part went out already
                else if (!m_fragment.isEmpty())
                    lines.append(takeFragment());
            }
            start = i + 1;
        }
    }
    add(size);
    return lines;
}
