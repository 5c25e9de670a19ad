#include "runtime/OutputLineSplitter.h"

namespace {

bool isLineSeparator(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

QStringList OutputLineSplitter::feed(QByteArrayView bytes)
{
    return split(m_decoder.decode(bytes));
}

QString OutputLineSplitter::takeFragment()
{
    return std::exchange(m_fragment, QString());
}

QStringList OutputLineSplitter::finish()
{
    // A line feed completes nothing valid, so a pending incomplete sequence
    // comes out as U+FFFD before it; the empty piece after it is dropped.
    QStringList lines = split(m_decoder.decode(QByteArrayView("\n")));
    m_decoder.resetState();
    return lines;
}

QStringList OutputLineSplitter::split(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineSeparator(text.at(i).unicode()))
            continue;
        if (m_fragment.isEmpty()) {
            if (i > start)
                lines.append(text.mid(start, i - start));
        } else {
            m_fragment.append(QStringView(text).mid(start, i - start));
            lines.append(takeFragment());
        }
        start = i + 1;
    }
    m_fragment.append(QStringView(text).mid(start));
    if (m_fragment.size() >= maxFragment)
        lines.append(takeFragment());
    return lines;
}
