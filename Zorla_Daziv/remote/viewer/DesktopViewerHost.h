#pragma once

#include "remote/RemoteViewerHost.h"
#include "remote/viewer/RemoteViewerWindow.h"

#include <QPointer>

// The viewer window on the desktop: at most one, shown centred and in
// front. Main thread.
class DesktopViewerHost final : public RemoteViewerHost
{
public:
    ~DesktopViewerHost() override;

    bool isViewerVisible() const override;
    void openViewer(VNCSession &session, int framebufferWidth, int framebufferHeight,
                    std::function<void()> onUserClose) override;
    bool closeViewer() override;

    RemoteViewerWindow *window() const { return m_window; }

private:
    QPointer<RemoteViewerWindow> m_window;
};
