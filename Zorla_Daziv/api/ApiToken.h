#pragma once

#include <QByteArray>
#include <QString>

// The bearer token that clients of the local network present to the remote
// and network routes. It lives in a 0600 file in the configuration folder so
// the user can copy it into a client; it is made on first need.
namespace ApiToken {

QString filePath();

// The token (64 hexadecimal digits), made when the file is missing. Empty
// when the file cannot be read or written, or does not hold a token.
QByteArray current();

// Replaces the token by a new one, in force for the next request; the old
// one is refused from then on. Empty when it cannot be written (logged), and
// then the old token stays.
QByteArray renew();

// Whether the presented text equals the token, compared in constant time.
bool matches(const QByteArray &presented);

} // namespace ApiToken
