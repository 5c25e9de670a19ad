#pragma once

#include "support/AnonymousUserStore.h"
#include "support/Deployment.h"
#include "support/FirebaseAuthManager.h"
#include "support/SupportEmailService.h"
#include "support/UpdateManager.h"

#include <QNetworkAccessManager>

// What the program asks of the hosted services its packager names in the
// deployment file: updates, and bug reports through the anonymous sign-in
// and the support function. One network manager serves them all. Built
// once by the entry and kept for the life of the program.
class HostedServices
{
public:
    // Reads the deployment file (logging each value as found or missing,
    // keys only by their start).
    HostedServices();

    HostedServices(const HostedServices &) = delete;
    HostedServices &operator=(const HostedServices &) = delete;

    const Deployment &deployment() const { return m_deployment; }
    UpdateManager &updates() { return m_updates; }
    SupportEmailService &supportEmail() { return m_supportEmail; }

private:
    const Deployment m_deployment;
    QNetworkAccessManager m_network;
    UpdateManager m_updates;
    AnonymousUserStore m_supportUser; // the refresh token, in the Secret Service
    FirebaseAuthManager m_supportAuth;
    SupportEmailService m_supportEmail;
};
