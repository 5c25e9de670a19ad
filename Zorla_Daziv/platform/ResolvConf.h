#pragma once

#include <QByteArray>
#include <QString>

// Whether name resolution is set up: a "nameserver" line in resolv.conf.
namespace ResolvConf {

bool hasNameserver(const QByteArray &text);
// A missing or unreadable file has none.
bool fileHasNameserver(const QString &path = QStringLiteral("/etc/resolv.conf"));

} // namespace ResolvConf
