/*
 * Paints the session's remote screen and turns the user's pointer, wheel and keys into protocol
 * events sent through the session. Painting reads the framebuffer under its lock and draws it into
 * pictureRect, and remotePoint maps view points back through that same rectangle, so drawing and
 * input always agree. m_buttons is the button mask sent with every pointer event, and m_keysDown
 * remembers keys sent down so that losing the focus can release them. The session's signals drive
 * repaints, resizes and cursor changes.
 */
#include "remote/viewer/FramebufferView.h"

#include "remote/KeySyms.h"
#include "remote/VNCSession.h"

#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>

namespace {

// Protocol button bits: left, middle, right, then wheel up, down, left, right.
constexpr int leftBit = 1;
constexpr int middleBit = 2;
constexpr int rightBit = 4;
constexpr int wheelUpBit = 8;
constexpr int wheelDownBit = 16;
constexpr int wheelLeftBit = 32;
constexpr int wheelRightBit = 64;
// One wheel notch in eighths of a degree.
constexpr int notch = 120;

// Buttons with no protocol bit give 0, so their press and release leave the mask as it is but
// still send the position.
int bitOf(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton: return leftBit;
    case Qt::MiddleButton: return middleBit;
    case Qt::RightButton: return rightBit;
    default: return 0;
    }
}

QImage::Format imageFormat(VNCFramebuffer::Format format)
{
    // Any format other than rgb32 is drawn as 16-bit 5-6-5 pixels.
    return format == VNCFramebuffer::Format::rgb32 ? QImage::Format_RGB32 : QImage::Format_RGB16;
}

} // namespace

FramebufferView::FramebufferView(VNCSession &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    connect(&m_session, &VNCSession::framebufferUpdated, this, qOverload<>(&QWidget::update));
    connect(&m_session, &VNCSession::cursorChanged, this, &FramebufferView::applyCursor);
    connect(&m_session, &VNCSession::changed, this, &FramebufferView::pictureResized);
    // Run once here so the size and cursor match a picture the session already has before any
    // signal arrives.
    pictureResized();
    applyCursor();
}

bool FramebufferView::scaling() const
{
    return m_session.quality().isScalingEnabled;
}

QSize FramebufferView::sizeHint() const
{
    return QSize(m_session.framebufferWidth(), m_session.framebufferHeight());
}

void FramebufferView::pictureResized()
{
    // Without scaling the view has the picture's size, and its scroll area scrolls.
    const QSize picture(m_session.framebufferWidth(), m_session.framebufferHeight());
    // With scaling on, the size is left to the layout; an empty picture, before the first
    // framebuffer, leaves the size untouched too.
    if (!scaling() && !picture.isEmpty() && size() != picture)
        setFixedSize(picture);
    update();
}

QRectF FramebufferView::pictureRect() const
{
    const QSizeF picture(m_session.framebufferWidth(), m_session.framebufferHeight());
    if (picture.isEmpty())
        return {};
    if (!scaling())
        return QRectF(QPointF(0, 0), picture);
    // For example, a 1920×1080 picture in an 800×600 view fits as 800×450 and is placed at (0,
    // 75), leaving black bars above and below.
    const QSizeF fitted = picture.scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

QPoint FramebufferView::remotePoint(const QPointF &viewPoint) const
{
    const QRectF target = pictureRect();
    const int w = m_session.framebufferWidth();
    const int h = m_session.framebufferHeight();
    // Before there is a picture every point maps to (0, 0).
    if (target.isEmpty() || w < 1 || h < 1)
        return {};
    // With the picture drawn at (0, 75, 800, 450) and w = 1920, view point (400, 300) gives x =
    // 400 × 1920 / 800 = 960 and y = 225 × 1080 / 450 = 540; points in the bars clamp to the
    // nearest edge pixel.
    const double x = (viewPoint.x() - target.left()) * w / target.width();
    const double y = (viewPoint.y() - target.top()) * h / target.height();
    return QPoint(qBound(0, int(x), w - 1), qBound(0, int(y), h - 1));
}

void FramebufferView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The widget is marked opaque, so nothing else clears it: black is the background of the bars
    // around a scaled picture.
    painter.fillRect(rect(), Qt::black);
    const std::shared_ptr<VNCFramebuffer> framebuffer = m_session.framebuffer();
    if (!framebuffer)
        return;
    const QRectF target = pictureRect();
    // Smooth filtering only when the picture is scaled; unscaled it is drawn pixel for pixel.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, scaling());
    framebuffer->read([&](const VNCFramebuffer::View &view) {
        if (!view.bits || view.width < 1 || view.height < 1)
            return;
        // Drawn while the lock is held: the image borrows the pixels.
        const QImage image(view.bits, view.width, view.height, view.bytesPerLine, imageFormat(view.format));
        painter.drawImage(target, image);
    });
}

void FramebufferView::sendPointer(const QPointF &viewPoint)
{
    m_lastRemote = remotePoint(viewPoint);
    m_session.sendPointer(m_lastRemote.x(), m_lastRemote.y(), m_buttons);
}

void FramebufferView::mousePressEvent(QMouseEvent *event)
{
    // The press is sent with the new button already in the mask; a release is sent with it already
    // removed.
    m_buttons |= bitOf(event->button());
    sendPointer(event->position());
}

void FramebufferView::mouseReleaseEvent(QMouseEvent *event)
{
    m_buttons &= ~bitOf(event->button());
    sendPointer(event->position());
}

void FramebufferView::mouseMoveEvent(QMouseEvent *event)
{
    sendPointer(event->position());
}

void FramebufferView::wheelEvent(QWheelEvent *event)
{
    // Each notch is a press and release of the wheel's button.
    const QPoint delta = event->angleDelta();
    // Only the dominant axis of each wheel event counts.
    const bool vertical = qAbs(delta.y()) >= qAbs(delta.x());
    // Deltas add up across events, so a fine-grained wheel sending 40 at a time sends one notch
    // every third event.
    m_wheelRemainder += vertical ? delta.y() : delta.x();
    const QPoint at = remotePoint(event->position());
    while (qAbs(m_wheelRemainder) >= notch) {
        const bool positive = m_wheelRemainder > 0;
        // Positive vertical deltas use the up bit and positive horizontal ones the left bit.
        const int bit = vertical ? (positive ? wheelUpBit : wheelDownBit) : (positive ? wheelLeftBit : wheelRightBit);
        m_session.sendPointer(at.x(), at.y(), m_buttons | bit);
        m_session.sendPointer(at.x(), at.y(), m_buttons);
        // A remainder of 250 sends two notches and keeps 10 for the next event; -250 sends two
        // downward notches and keeps -10.
        m_wheelRemainder += positive ? -notch : notch;
    }
    event->accept();
}

void FramebufferView::sendKey(QKeyEvent *event, bool down)
{
    // Keys with no keysym are neither sent nor accepted, so they go on to the parent widget.
    const quint32 keysym = KeySyms::fromQtKey(event->key(), event->text());
    if (keysym == 0)
        return;
    // A set, so auto-repeated presses of the same key are held only once.
    if (down)
        m_keysDown.insert(keysym);
    else
        m_keysDown.remove(keysym);
    m_session.sendKey(keysym, down);
    event->accept();
}

void FramebufferView::keyPressEvent(QKeyEvent *event)
{
    sendKey(event, true);
}

void FramebufferView::keyReleaseEvent(QKeyEvent *event)
{
    sendKey(event, false);
}

bool FramebufferView::event(QEvent *event)
{
    // Tab and shortcuts belong to the remote screen, not to focus changes
    // or this program's own shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Handled here because QWidget::event would otherwise use Tab and Backtab to move the
        // focus.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
            keyPressEvent(key);
            return true;
        }
    }
    return QWidget::event(event);
}

void FramebufferView::focusInEvent(QFocusEvent *event)
{
    // All keys, the desktop's hot keys included, where the platform lets a
    // window take the keyboard.
    if (m_session.quality().inputMode == VNCQualitySettings::InputMode::allKeysIncludingHotkeys)
        grabKeyboard();
    QWidget::focusInEvent(event);
}

void FramebufferView::focusOutEvent(QFocusEvent *event)
{
    // Released even when no grab was taken.
    releaseKeyboard();
    // Keys still held would stay pressed on the remote side.
    for (quint32 keysym : std::as_const(m_keysDown))
        m_session.sendKey(keysym, false);
    m_keysDown.clear();
    QWidget::focusOutEvent(event);
}

void FramebufferView::applyCursor()
{
    const std::optional<VNCCursor> cursor = m_session.cursor();
    // Without a usable shape the view falls back to the default cursor.
    if (!cursor || cursor->width < 1 || cursor->height < 1) {
        unsetCursor();
        return;
    }
    // The image borrows the cursor's bytes; the copy made below gives the pixmap pixels of its
    // own.
    QImage image(reinterpret_cast<const uchar *>(cursor->argb.constData()), cursor->width, cursor->height,
                 cursor->width * 4, QImage::Format_ARGB32);
    // Scaled with the picture, so the pointer keeps its place on the remote screen.
    const QRectF target = pictureRect();
    // The factor is the drawn width over the picture's width: a 1920-wide picture drawn 800 wide
    // gives about 0.417, so a 32×32 cursor becomes 13×13 and a hot spot at (10, 10) moves to (4,
    // 4).
    const double factor = target.isEmpty() || m_session.framebufferWidth() < 1
        ? 1.0
        : target.width() / m_session.framebufferWidth();
    QPixmap pixmap = QPixmap::fromImage(image.copy());
    int hotX = cursor->hotX;
    int hotY = cursor->hotY;
    // Within 1 % of the picture's own size the shape is used unscaled.
    if (factor > 0 && qAbs(factor - 1.0) > 0.01) {
        pixmap = pixmap.scaled(qMax(1, int(cursor->width * factor)), qMax(1, int(cursor->height * factor)),
                               Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        hotX = int(hotX * factor);
        hotY = int(hotY * factor);
    }
    setCursor(QCursor(pixmap, hotX, hotY));
}
