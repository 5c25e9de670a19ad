#pragma once

#include "app/DockIconController.h"
#include "remote/PeerDiscovery.h"
#include "remote/PeerStore.h"
#include "remote/RemoteSessionManager.h"
#include "remote/VNCCredentialStore.h"
#include "remote/VNCSession.h"

// The session manager's real parts for tests: the peers file of the
// current (temporary) configuration folder, a browser from `makeBrowser`
// (Avahi when empty), and the given name resolution and window counter.
inline RemoteSessionManager::Parts managerParts(RemoteSessionManager::Resolver resolve, DockIconController *dock = nullptr,
                                                PeerDiscovery::BrowserFactory makeBrowser = {})
{
    RemoteSessionManager::Parts parts;
    parts.store = std::make_unique<PeerStore>(PeerStore::defaultFilePath());
    parts.discovery = std::make_unique<PeerDiscovery>(std::move(makeBrowser));
    parts.session = std::make_unique<VNCSession>();
    parts.credentials = std::make_unique<VNCCredentialStore>();
    parts.resolve = std::move(resolve);
    if (dock) {
        parts.windowOpened = [dock] { dock->windowOpened(); };
        parts.windowClosed = [dock] { dock->windowClosed(); };
    }
    return parts;
}
