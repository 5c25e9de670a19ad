#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

class DazivState;

// The conveniences of a service card: open its address in the browser (http
// and https only, through xdg-open), its folder in a terminal (through a
// script like a command's, which starts the user's login shell in the
// folder) or in the editor ("code", looked up on PATH first so a missing
// editor is reported), and copy its URL. Programs get argument lists, never
// shell text built from a path. A failure is shown to the user (`notify`:
// title, body) and becomes an error entry of the service. Main thread.
class ServiceOpeners
{
public:
    using CopyText = std::function<void(const QString &text)>;
    using Notify = std::function<void(const QString &title, const QString &body)>;

    ServiceOpeners(DazivState *state, CopyText copyText, Notify notify);

    // False when nothing was opened (no such service, an address that is
    // not http or https, or nothing could be started).
    bool openInBrowser(const QUuid &serviceId) const;
    bool openInTerminal(const QUuid &serviceId) const;
    bool openInEditor(const QUuid &serviceId) const;
    void copyURL(const QUuid &serviceId) const;
    // An http or https address with a host in the default browser; false,
    // with the failure shown as above, for anything else or when nothing
    // could be started.
    bool openAddress(const QString &address) const;

private:
    void report(const QUuid &serviceId, const QString &title, const QString &message) const;

    DazivState *m_state;
    CopyText m_copyText;
    Notify m_notify;
};
