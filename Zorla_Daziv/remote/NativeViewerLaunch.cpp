#include "remote/NativeViewerLaunch.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// The user-info and host characters a URL may carry unencoded besides the
// unreserved ones: the sub-delimiters.
const QByteArray subDelimiters = QByteArrayLiteral("!$&'()*+,;=");
constexpr int handlerQueryTimeoutMs = 10000;

void answerLater(QObject *context, std::function<void(bool)> done, bool value)
{
    if (!context || !done)
        return;
    QTimer::singleShot(0, context, [done = std::move(done), value] { done(value); });
}

} // namespace

namespace NativeViewerLaunch {

QString bracketIPv6Host(const QString &host)
{
    QString inner = host;
    const qsizetype percent = inner.indexOf(QLatin1Char('%'));
    if (percent >= 0)
        inner.replace(percent, 1, QStringLiteral("%25"));
    return QLatin1Char('[') + inner + QLatin1Char(']');
}

std::optional<QString> vncURL(const QString &host, quint16 port, const std::optional<QString> &user)
{
    QString text = QStringLiteral("vnc://");
    if (user && !user->isEmpty())
        text += QString::fromLatin1(QUrl::toPercentEncoding(*user, subDelimiters)) + QLatin1Char('@');
    if (host.contains(QLatin1Char(':')))
        text += bracketIPv6Host(host);
    else
        text += QString::fromLatin1(QUrl::toPercentEncoding(host, subDelimiters));
    text += QLatin1Char(':') + QString::number(port);
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return text;
}

void open(const QString &host, quint16 port, const std::optional<QString> &user, QObject *context,
          std::function<void(bool)> done)
{
    const std::optional<QString> url = vncURL(host, port, user);
    // xdg-open asks the registered handlers only on a desktop.
    const bool display = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!url || !display) {
        answerLater(context, std::move(done), false);
        return;
    }
    const QString urlText = *url;
    // Asked first: xdg-open would fall back to a web browser without a
    // VNC handler and still report success.
    auto *query = new QProcess(context);
    auto answered = std::make_shared<bool>(false);
    QPointer<QObject> guard(context);
    auto finish = [query, answered, guard, done](bool value) {
        if (*answered)
            return;
        *answered = true;
        query->deleteLater();
        if (guard && done)
            done(value);
    };
    QObject::connect(query, &QProcess::finished, query, [query, finish, urlText](int code, QProcess::ExitStatus status) {
        const QString handler = QString::fromUtf8(query->readAllStandardOutput()).trimmed();
        if (status != QProcess::NormalExit || code != 0 || handler.isEmpty()) {
            finish(false);
            return;
        }
        finish(QProcess::startDetached(QStringLiteral("xdg-open"), {urlText}));
    });
    QObject::connect(query, &QProcess::errorOccurred, query, [query, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            finish(false);
        } else if (error == QProcess::Timedout) {
            query->kill();
        }
    });
    QTimer::singleShot(handlerQueryTimeoutMs, query, [query, finish] {
        query->kill();
        finish(false);
    });
    query->setStandardInputFile(QProcess::nullDevice());
    query->setStandardErrorFile(QProcess::nullDevice());
    query->start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                              QStringLiteral("x-scheme-handler/vnc")});
}

} // namespace NativeViewerLaunch
