#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// Hands a new message to the desktop's mail program through a "mailto" URL.
// Keeps no state.
namespace MailHandoff {

// "mailto:<address>?subject=<subject>&body=<body>", each value as UTF-8 with
// every byte outside the unreserved characters (letters, digits, "-", ".",
// "_", "~") percent-encoded; the address keeps its "@". None for an address
// without "@".
std::optional<QString> mailtoURL(const QString &address, const QString &subject, const QString &body);

// How long a handler may run before it counts as having taken the message:
// some start the mail program in the foreground and return only when it
// quits. Generous, because xdg-email can spend several seconds trying one
// desktop's way after another before it gives up.
constexpr std::chrono::milliseconds defaultPatience{30000};

// Gives the URL to xdg-email, else (missing or failed) to xdg-open, each with
// the URL as its one argument. `done` gets true once one exited with 0 or is
// still running after `patience`; false when neither could. The handlers are
// never ended from here. Answers on the thread of `context`, unless that
// object is gone.
void open(const QString &url, QObject *context, std::function<void(bool)> done,
          std::chrono::milliseconds patience = defaultPatience);

} // namespace MailHandoff
