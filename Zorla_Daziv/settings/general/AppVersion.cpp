/*
 * Reads the build's version and build number texts, trimming each and giving "?" when nothing is
 * left.
 */
#include "settings/general/AppVersion.h"

#include "platform/BuildInfo.h"

QString versionOrUnknown(const char *text)
{
    const QString value = QString::fromUtf8(text).trimmed();
    return value.isEmpty() ? QStringLiteral("?") : value;
}

QString appVersionString()
{
    return versionOrUnknown(BuildInfo::version);
}

QString appBuildString()
{
    return versionOrUnknown(BuildInfo::buildNumber);
}
