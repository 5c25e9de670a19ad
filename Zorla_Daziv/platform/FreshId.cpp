#include "platform/FreshId.h"

#include <QRandomGenerator>

#include <atomic>

namespace {

constexpr quint64 low62 = (quint64(1) << 62) - 1;

// The counter walks the low 62 bits through an odd multiplier: a bijection
// modulo 2^62, so every id differs from every other while neighbours do
// not look alike.
constexpr quint64 spread = 0x9E3779B97F4A7C15ull; // odd

class Source
{
public:
    Source()
    {
        quint64 seed[2];
        QRandomGenerator::system()->fillRange(seed);
        m_high = seed[0];
        m_lowBase = seed[1];
    }

    QUuid next()
    {
        const quint64 n = m_counter.fetch_add(1, std::memory_order_relaxed);
        // Version 4 in the high half, variant 10 on top of the low half.
        const quint64 high = (m_high & ~quint64(0xF000)) | quint64(0x4000);
        const quint64 low = ((m_lowBase + n * spread) & low62) | (quint64(2) << 62);
        return QUuid(uint(high >> 32), ushort(high >> 16), ushort(high), uchar(low >> 56), uchar(low >> 48),
                     uchar(low >> 40), uchar(low >> 32), uchar(low >> 24), uchar(low >> 16), uchar(low >> 8),
                     uchar(low));
    }

private:
    quint64 m_high = 0;
    quint64 m_lowBase = 0;
    std::atomic<quint64> m_counter{0};
};

} // namespace

QUuid FreshId::make()
{
    // One source per process: its seed is what keeps ids of two runs apart.
    static Source source;
    return source.next();
}
