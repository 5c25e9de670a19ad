/*
 * Keeps at most one viewer window: opening closes any current one first, and the window deletes
 * itself on close, which empties the guarded pointer.
 */
#include "remote/viewer/DesktopViewerHost.h"

#include "remote/viewer/RemoteViewerWindow.h"
#include "widgets/OneWindow.h"

DesktopViewerHost::~DesktopViewerHost()
{
    delete m_window.data();
}

bool DesktopViewerHost::isViewerVisible() const
{
    return m_window && m_window->isVisible();
}

void DesktopViewerHost::openViewer(VNCSession &session, int framebufferWidth, int framebufferHeight,
                                   std::function<void()> onUserClose)
{
    closeViewer();
    auto *window = new RemoteViewerWindow(session, framebufferWidth, framebufferHeight, std::move(onUserClose));
    window->setAttribute(Qt::WA_DeleteOnClose);
    m_window = window;
    OneWindow::showCentred(window);
}

bool DesktopViewerHost::closeViewer()
{
    RemoteViewerWindow *window = m_window.data();
    if (!window)
        return false;
    // Cleared before the close so the host already reports no viewer while it runs;
    // closeFromManager keeps the window from calling the user-close callback.
    m_window.clear();
    window->closeFromManager();
    return true;
}
