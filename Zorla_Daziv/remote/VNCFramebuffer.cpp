/*
 * Keeps one connection's picture as a packed byte array (each line is width × bytes per pixel,
 * with no padding) behind one mutex, so rectangle writes, resets and reads never overlap.
 */
#include "remote/VNCFramebuffer.h"

#include <cstring>

void VNCFramebuffer::reset(int width, int height, Format format)
{
    QMutexLocker locker(&m_lock);
    m_width = qMax(0, width);
    m_height = qMax(0, height);
    m_format = format;
    // Computed in qsizetype so the product cannot overflow int; negative sizes were already
    // clamped to an empty picture.
    m_bits = QByteArray(qsizetype(m_width) * m_height * bytesPerPixel(format), '\0');
}

void VNCFramebuffer::copyRect(const uint8_t *source, int sourceStride, const QRect &rect)
{
    QMutexLocker locker(&m_lock);
    const QRect clipped = rect.intersected(QRect(0, 0, m_width, m_height));
    if (clipped.isEmpty() || !source)
        return;
    const int bpp = bytesPerPixel(m_format);
    const int stride = m_width * bpp;
    const qsizetype lineBytes = qsizetype(clipped.width()) * bpp;
    char *target = m_bits.data();
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        // Source and target use the same picture coordinates: rect (10,5) 4×2 in rgb32 at width
        // 100 copies 16 bytes per line, at target offset y×400+40.
        std::memcpy(target + qsizetype(y) * stride + qsizetype(clipped.left()) * bpp,
                    source + qsizetype(y) * sourceStride + qsizetype(clipped.left()) * bpp, size_t(lineBytes));
    }
}

void VNCFramebuffer::read(const std::function<void(const View &)> &read) const
{
    QMutexLocker locker(&m_lock);
    read(View{reinterpret_cast<const uchar *>(m_bits.constData()), m_width, m_height, m_width * bytesPerPixel(m_format),
              m_format});
}

QSize VNCFramebuffer::size() const
{
    QMutexLocker locker(&m_lock);
    return {m_width, m_height};
}
