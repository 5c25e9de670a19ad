#pragma once

#include <functional>

class VNCSession;

// The desktop's side of the viewer window, which the GUI implements and the
// entry installs into the session manager. Headless there is none and no
// window is shown. Main thread only.
class RemoteViewerHost
{
public:
    virtual ~RemoteViewerHost() = default;

    // Whether a viewer window exists and is shown.
    virtual bool isViewerVisible() const = 0;
    // Makes, shows and centres a viewer of the session's picture; closing it
    // by the user calls `onUserClose` (the manager's disconnect).
    virtual void openViewer(VNCSession &session, int framebufferWidth, int framebufferHeight,
                            std::function<void()> onUserClose) = 0;
    // Closes the viewer window, if one exists; true when there was one.
    virtual bool closeViewer() = 0;
};
