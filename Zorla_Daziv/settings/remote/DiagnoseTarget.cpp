/*
 * Builds the host, port and names to probe for a listed peer or for a typed host and port. Also
 * builds the string keys that tell which source started a diagnosis.
 */
#include "settings/remote/DiagnoseTarget.h"

#include "settings/remote/PortText.h"

DiagnoseTarget DiagnoseTarget::forPeer(const RemotePeer &peer)
{
    // The peer's name serves as both the bonjour name and the display name. For example, a peer
    // with no host name and no port gets its name as host and PortText::fallback as port.
    return {peer.hostname.value_or(peer.name), peer.port.value_or(PortText::fallback), peer.name, peer.name};
}

DiagnoseTarget DiagnoseTarget::direct(const QString &host, const QString &portText)
{
    const QString trimmed = host.trimmed();
    const quint16 port = PortText::parse(portText);
    // Typed hosts carry no bonjour name. The display text uses the parsed port, not the typed
    // text.
    return {trimmed, port, std::nullopt, QStringLiteral("%1:%2").arg(trimmed).arg(port)};
}

QString DiagnoseTarget::directChoice()
{
    return QStringLiteral("direct");
}

QString DiagnoseTarget::peerKey(const RemotePeer &peer)
{
    return QStringLiteral("peer:") + peer.id.toString(QUuid::WithoutBraces).toUpper();
}

QString DiagnoseTarget::directKey(const QString &trimmedHost, const QString &portText)
{
    return QStringLiteral("direct:%1:%2").arg(trimmedHost, portText);
}

QString DiagnoseTarget::tabKey() const
{
    return QStringLiteral("tab:%1:%2").arg(host).arg(port);
}
