#pragma once

#include "remote/PeerDiscovery.h"
#include "remote/PeerStore.h"
#include "remote/RemoteSessionManager.h"
#include "remote/VNCCredentialStore.h"
#include "remote/VNCSession.h"

// The session manager's real parts for tests: the peers file of the
// current (temporary) configuration folder, a browser from `makeBrowser`
// (Avahi when empty), and the given name resolution.
inline RemoteSessionManager::Parts managerParts(RemoteSessionManager::Resolver resolve,
                                                PeerDiscovery::BrowserFactory makeBrowser = {})
{
    RemoteSessionManager::Parts parts;
    parts.store = std::make_unique<PeerStore>(PeerStore::defaultFilePath());
    parts.discovery = std::make_unique<PeerDiscovery>(std::move(makeBrowser));
    parts.session = std::make_unique<VNCSession>();
    parts.credentials = std::make_unique<VNCCredentialStore>();
    parts.resolve = std::move(resolve);
    return parts;
}
