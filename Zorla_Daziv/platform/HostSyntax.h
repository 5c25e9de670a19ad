#pragma once

#include <QString>

// The one check of a host before it is dialled or handed to ssh or another
// program: a DNS name (an internationalised one through its ASCII form), an
// IPv4 literal in dotted-decimal form, or an IPv6 literal, which may carry a
// scope id made of interface-name characters ("fe80::1%eth0"). Anything else
// (blanks, control characters, NUL, shell text, a leading "-") is refused.
namespace HostSyntax {

// Empty when `host` is usable; else why not, for the user.
QString problem(const QString &host);
inline bool isValid(const QString &host)
{
    return problem(host).isEmpty();
}

// The host as it goes on the wire: a DNS name in its ASCII (punycode) form,
// a literal unchanged. Empty when the host is not valid.
QString asciiForm(const QString &host);

} // namespace HostSyntax
