/*
 * Builds the hosted services from the deployment file that Deployment::find locates through the
 * environment and the program's folder. A refused file is logged and gives a default-constructed
 * Deployment, so every service still starts. Members are built in declaration order, so the
 * deployment, network manager and support user exist before the services that take them.
 */
#include "entry/HostedServices.h"

#include "platform/BuildInfo.h"
#include "platform/Diagnostics.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace {

Deployment loadDeployment()
{
    const Deployment::Source source = Deployment::find(QProcessEnvironment::systemEnvironment(),
                                                       QCoreApplication::applicationDirPath());
    // A refusal skips reading entirely; only the refusal itself reaches the log.
    if (!source.refusal.isEmpty()) {
        Diagnostics::log(u"Deployment", QStringLiteral("deployment file %1 is not read: %2").arg(source.path, source.refusal));
        return {};
    }
    QStringList report;
    Deployment deployment = Deployment::load(source.path, &report);
    for (const QString &line : report)
        Diagnostics::log(u"Deployment", line);
    return deployment;
}

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

} // namespace

// Every service gets the same UTC clock, now, for its time checks.
HostedServices::HostedServices()
    : m_deployment(loadDeployment())
    , m_updates(&m_network, m_deployment, QString::fromUtf8(BuildInfo::buildNumber),
                QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/ZorlaDaziv/updates"),
                {}, now)
    , m_supportAuth(&m_network, m_deployment, &m_supportUser, now)
    , m_supportEmail(&m_network, m_deployment, &m_supportAuth, now)
{
}
