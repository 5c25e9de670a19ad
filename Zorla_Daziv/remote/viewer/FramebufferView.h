#pragma once

#include <QSet>
#include <QWidget>

class VNCSession;

// Draws the session's remote screen and sends the user's pointer and keys
// to it. With scaling on, the picture fills the view keeping its shape;
// with it off, the view has the picture's size (its window scrolls). The
// server's pointer shape becomes the view's cursor. Main thread.
class FramebufferView : public QWidget
{
    Q_OBJECT
public:
    explicit FramebufferView(VNCSession &session, QWidget *parent = nullptr);

    // Where the picture is drawn inside the view.
    QRectF pictureRect() const;
    // The remote screen's pixel under a point of the view, clamped to it.
    QPoint remotePoint(const QPointF &viewPoint) const;
    int buttonMask() const { return m_buttons; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void sendPointer(const QPointF &viewPoint);
    void sendKey(QKeyEvent *event, bool down);
    void applyCursor();
    void pictureResized();
    bool scaling() const;

    VNCSession &m_session;
    int m_buttons = 0;
    QPoint m_lastRemote;
    int m_wheelRemainder = 0;
    // Keys sent down and not yet up, let go when the view loses the focus.
    QSet<quint32> m_keysDown;
};
