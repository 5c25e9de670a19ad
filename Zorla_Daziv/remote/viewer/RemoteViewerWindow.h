#pragma once

#include <QSizeF>
#include <QWidget>

#include <functional>

class FramebufferView;
class VNCSession;

// The window that shows the current VNC session's remote screen. It is
// sized once from the first picture, titled with the peer's name, shares
// the clipboard when the settings allow, and turns a close by the user into
// a disconnect. Main thread.
class RemoteViewerWindow : public QWidget
{
    Q_OBJECT
public:
    RemoteViewerWindow(VNCSession &session, int framebufferWidth, int framebufferHeight,
                       std::function<void()> onUserClose, QWidget *parent = nullptr);

    // Half the picture in logical pixels, at least 640 × 400.
    static QSizeF contentSize(int framebufferWidth, int framebufferHeight);
    static constexpr int minimumWidth = 480;
    static constexpr int minimumHeight = 320;

    FramebufferView *view() const { return m_view; }

    // Closes without calling back: the manager closes it itself.
    void closeFromManager();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void shareClipboard();

    VNCSession &m_session;
    FramebufferView *m_view;
    std::function<void()> m_onUserClose;
    bool m_closingFromManager = false;
    QString m_textFromServer;
};
