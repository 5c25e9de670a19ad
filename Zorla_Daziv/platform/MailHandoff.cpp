/*
 * Hands a mailto URL to xdg-email, then to xdg-open, one at a time. A shared Handoff carries the
 * URL, the handlers left and the caller's callback. Each started child's finished handler and its
 * patience timer hold the Handoff and move it on. The first exit with status 0, or a child still
 * running when its timer fires, answers true; a nonzero exit tries the next handler, and running
 * out of handlers answers false.
 */
#include "platform/MailHandoff.h"

#include "platform/ChildProcess.h"
#include "platform/Diagnostics.h"

#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// One hand-off: the handlers still to try and whether the caller has its
// answer. Lives until the last handler started has been reaped.
struct Handoff {
    QString url;
    QStringList handlers;
    QPointer<QObject> context;
    std::function<void(bool)> done;
    // Counted per handler: each child started gets its own timer of this length.
    std::chrono::milliseconds patience;
    // Set by the first answer; later exits and timers see it and do nothing, so done runs at most
    // once.
    bool answered = false;

    void answer(bool taken)
    {
        if (answered)
            return;
        answered = true;
        // done is skipped when the caller's context object has been destroyed, though the hand-off
        // still counts as answered.
        if (context && done)
            done(taken);
    }
};

void tryNext(const std::shared_ptr<Handoff> &handoff)
{
    while (!handoff->handlers.isEmpty()) {
        const QString program = handoff->handlers.takeFirst();
        // No parent: the handler may outlive the caller; the object goes once
        // the handler has been reaped.
        auto *child = new ChildProcess;
        ChildProcess::Options options;
        options.program = program;
        options.arguments = {handoff->url};
        options.output = ChildProcess::Output::discard;
        // A handler that cannot start is logged and deleted, and the next one is tried at once in
        // this same loop.
        if (!child->start(options)) {
            Diagnostics::log(u"Support", QStringLiteral("could not start %1 error=%2").arg(program, child->errorString()));
            delete child;
            continue;
        }
        // The child deletes itself on ended, so no other path deletes it after a successful start.
        QObject::connect(child, &ChildProcess::ended, child, &QObject::deleteLater);
        QObject::connect(child, &ChildProcess::finished, child, [handoff, program](int status) {
            if (handoff->answered)
                return;
            if (status == 0) {
                handoff->answer(true);
                return;
            }
            Diagnostics::log(u"Support", QStringLiteral("%1 did not take the message status=%2").arg(program).arg(status));
            tryNext(handoff);
        });
        // The timer has the child as its context, so it goes with the child. A handler still
        // running after patience counts as having taken the message, and its later exit is ignored
        // because answered is already set.
        QTimer::singleShot(handoff->patience, child, [handoff, child] {
            if (child->isRunning())
                handoff->answer(true);
        });
        return;
    }
    handoff->answer(false);
}

} // namespace

namespace MailHandoff {

std::optional<QString> mailtoURL(const QString &address, const QString &subject, const QString &body)
{
    if (!address.contains(u'@'))
        return std::nullopt;
    // The address keeps its "@" unencoded. Subject and body encode every byte outside the
    // unreserved set, so "&" or "?" in them cannot split the query: "a&b" becomes "a%26b".
    return QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(address, QByteArrayLiteral("@")))
           + QStringLiteral("?subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject))
           + QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body));
}

void open(const QString &url, QObject *context, std::function<void(bool)> done, std::chrono::milliseconds patience)
{
    auto handoff = std::make_shared<Handoff>();
    handoff->url = url;
    handoff->handlers = {QStringLiteral("xdg-email"), QStringLiteral("xdg-open")};
    handoff->context = context;
    handoff->done = std::move(done);
    handoff->patience = patience;
    // Answered later, as when a handler ran, never inside the caller.
    QTimer::singleShot(0, context, [handoff] { tryNext(handoff); });
}

} // namespace MailHandoff
