#pragma once

#include <QByteArray>
#include <QMutex>
#include <QRect>

#include <cstdint>
#include <functional>

// The remote screen of one connection, shared between the connection's
// thread, which copies each decoded rectangle in, and the viewer, which
// paints from it. Every access holds the lock; the viewer only reads.
class VNCFramebuffer
{
public:
    // rgb32: one 32-bit word 0x00RRGGBB per pixel; rgb16: one 16-bit RGB565
    // word per pixel; both in this machine's byte order.
    enum class Format { rgb32, rgb16 };

    struct View {
        const uchar *bits = nullptr;
        int width = 0;
        int height = 0;
        int bytesPerLine = 0;
        Format format = Format::rgb32;
    };

    static int bytesPerPixel(Format format) { return format == Format::rgb32 ? 4 : 2; }

    // A new, black picture of this size (also on a resize).
    void reset(int width, int height, Format format);
    // Copies the rectangle from `source` (same format, `sourceStride` bytes
    // per line, pointing at the picture's origin); clipped to the picture.
    void copyRect(const uint8_t *source, int sourceStride, const QRect &rect);

    // Calls `read` with the pixels while the lock is held; it must not keep
    // the pointer.
    void read(const std::function<void(const View &)> &read) const;
    QSize size() const;

private:
    mutable QMutex m_lock;
    QByteArray m_bits;
    int m_width = 0;
    int m_height = 0;
    Format m_format = Format::rgb32;
};
