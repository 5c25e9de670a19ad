#include "support/SupportEmailService.h"

#include "l10n/CountedText.h"
#include "l10n/TextLookup.h"
#include "platform/Diagnostics.h"
#include "support/Deployment.h"
#include "support/FirebaseAuthManager.h"
#include "support/HostedPost.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStringDecoder>

#include <cmath>

namespace {

constexpr char16_t supportComponent[] = u"Support";
const QString appIdentifier = QStringLiteral("com.zorlaquib.ZorlaDaziv");
// The desktop the ticket comes from.
const QString platformName = QStringLiteral("linux");
constexpr qsizetype loggedReplyCharacters = 300;
constexpr qint64 defaultRetryAfter = 60;

using Request = SupportEmailService::SendEmailRequest;
using Response = SupportEmailService::SendEmailResponse;
using Error = SupportEmailService::SendEmailError;
using Outcome = SupportEmailService::Outcome;

// A JSON string literal; the body is written by hand to keep the keys in
// their documented order.
QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

std::optional<QByteArray> encode(const Request &request)
{
    QList<QPair<const char *, QString>> fields{{"name", request.name},
                                               {"email", request.email},
                                               {"reason", request.reason},
                                               {"message", request.message},
                                               {"platform", platformName},
                                               {"appIdentifier", appIdentifier}};
    if (request.diagnosticInfo)
        fields.append({"diagnosticInfo", *request.diagnosticInfo});
    QByteArray body = "{";
    for (const auto &[key, value] : fields) {
        if (!value.isValidUtf16()) // a lone surrogate has no UTF-8 form
            return std::nullopt;
        if (body.size() > 1)
            body += ',';
        body += '"' + QByteArray(key) + "\":" + jsonString(value);
    }
    return body + '}';
}

std::optional<QString> optionalText(const QJsonObject &object, const QString &key, bool *ok)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        *ok = false;
    return value.toString();
}

std::optional<Response> decode(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (!object.value(QStringLiteral("success")).isBool())
        return std::nullopt;
    bool ok = true;
    Response response;
    response.success = object.value(QStringLiteral("success")).toBool();
    response.message = optionalText(object, QStringLiteral("message"), &ok);
    response.ticketId = optionalText(object, QStringLiteral("ticketId"), &ok);
    response.error = optionalText(object, QStringLiteral("error"), &ok);
    const QJsonValue retryAfter = object.value(QStringLiteral("retryAfter"));
    if (retryAfter.isDouble()) {
        const double seconds = retryAfter.toDouble();
        if (seconds != std::trunc(seconds) || std::abs(seconds) > 1e15)
            return std::nullopt;
        response.retryAfter = qint64(seconds);
    } else if (!retryAfter.isUndefined() && !retryAfter.isNull()) {
        return std::nullopt;
    }
    if (!ok)
        return std::nullopt;
    return response;
}

QString serverText(const std::optional<Response> &response, int status)
{
    if (response && response->message)
        return *response->message;
    if (response && response->error)
        return *response->error;
    return QStringLiteral("HTTP %1").arg(status);
}

void logReply(int status, const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return;
    Diagnostics::log(supportComponent, QStringLiteral("HTTP %1: ").arg(status) + text.left(loggedReplyCharacters));
}

// What a reply means, in the order of the checks: 429, 401, any other
// status, then a 200 whose "success" must be true.
Outcome outcomeOf(const HostedPost::Reply &reply)
{
    auto failure = [](Error error) { return Outcome{std::nullopt, std::move(error)}; };
    if (reply.status == 0)
        return failure(Error::networkError(reply.transportError));
    logReply(reply.status, reply.body);
    const std::optional<Response> response = decode(reply.body);
    switch (reply.status) {
    case 429:
        return failure(Error::rateLimited(response && response->retryAfter ? *response->retryAfter : defaultRetryAfter));
    case 401:
        return failure(Error::notAuthenticated());
    case 200:
        break;
    default:
        return failure(Error::serverError(serverText(response, reply.status)));
    }
    if (!response)
        return failure(Error::invalidResponse());
    // The function said it did not take the ticket.
    if (!response->success)
        return failure(Error::serverError(serverText(response, reply.status)));
    return Outcome{response, std::nullopt};
}

} // namespace

Error Error::networkError(const QString &description)
{
    return Error(Kind::networkError, description, 0);
}

Error Error::serverError(const QString &text)
{
    return Error(Kind::serverError, text, 0);
}

Error Error::rateLimited(qint64 retryAfter)
{
    return Error(Kind::rateLimited, {}, retryAfter);
}

Error Error::notAuthenticated()
{
    return Error(Kind::notAuthenticated, {}, 0);
}

Error Error::invalidResponse()
{
    return Error(Kind::invalidResponse, {}, 0);
}

Error Error::encodingError()
{
    return Error(Kind::encodingError, {}, 0);
}

QString Error::localizedDescription() const
{
    switch (m_kind) {
    case Kind::networkError:
        return localized(QStringLiteral("supportEmail.networkError"), {m_text});
    case Kind::serverError:
        return localized(QStringLiteral("supportEmail.serverError"), {m_text});
    case Kind::rateLimited:
        return localizedCount(QStringLiteral("supportEmail.rateLimited"), m_retryAfter);
    case Kind::notAuthenticated:
        return localized(QStringLiteral("supportEmail.notAuthenticated"));
    case Kind::invalidResponse:
        return localized(QStringLiteral("supportEmail.invalidResponse"));
    case Kind::encodingError:
        return localized(QStringLiteral("supportEmail.encodingError"));
    }
    return {};
}

SupportEmailService::SupportEmailService(QNetworkAccessManager *network, const Deployment &deployment,
                                         FirebaseAuthManager *auth, Clock now, QObject *parent)
    : QObject(parent), m_network(network), m_auth(auth), m_now(std::move(now))
{
    // Only https, or http to this machine; anything else counts as missing.
    if (Deployment::isAcceptedAddress(deployment.functionsBaseURL)) {
        m_endpoint = deployment.functionsBaseURL;
        QString path = m_endpoint.path();
        while (path.endsWith(u'/'))
            path.chop(1);
        m_endpoint.setPath(path + QStringLiteral("/sendSupportEmail"));
    }
}

SupportEmailService::~SupportEmailService() = default;

qint64 SupportEmailService::remainingCooldown() const
{
    if (!m_lastSentDate)
        return 0;
    const double passed = double(m_lastSentDate->msecsTo(m_now())) / 1000.0;
    return std::max<qint64>(0, qint64(cooldownSeconds - passed));
}

void SupportEmailService::sendEmail(const SendEmailRequest &request, QObject *context, Completion done)
{
    QPointer<QObject> guard(context);
    // Every answer comes later, on this thread, and only to a caller still there.
    auto finish = [this, guard, done](Outcome outcome) {
        QMetaObject::invokeMethod(
            this,
            [guard, done, outcome = std::move(outcome)] {
                if (guard && done)
                    done(outcome);
            },
            Qt::QueuedConnection);
    };
    auto fail = [finish](Error error) { finish(Outcome{std::nullopt, std::move(error)}); };

    if (m_lastSentDate && double(m_lastSentDate->msecsTo(m_now())) / 1000.0 < cooldownSeconds) {
        fail(Error::rateLimited(remainingCooldown()));
        return;
    }
    Diagnostics::log(supportComponent, QStringLiteral("submitting ticket reason=") + request.reason + QStringLiteral(" hasDiag=")
                                    + (request.diagnosticInfo ? QStringLiteral("true") : QStringLiteral("false")));
    if (m_endpoint.isEmpty()) {
        Diagnostics::log(supportComponent, QStringLiteral("no support function address in the deployment"));
        fail(Error::networkError(localized(QStringLiteral("supportEmail.noAddress"))));
        return;
    }
    m_auth->getIDToken(this, [this, request, fail, finish](const std::optional<QString> &token) {
        if (!token) {
            Diagnostics::log(supportComponent, QStringLiteral("failed to get Firebase auth token"));
            fail(Error::notAuthenticated());
            return;
        }
        const std::optional<QByteArray> body = encode(request);
        if (!body) {
            fail(Error::encodingError());
            return;
        }
        const HostedPost::Headers headers{{"Content-Type", "application/json"},
                                          {"Authorization", "Bearer " + token->toUtf8()}};
        HostedPost::send(m_network, m_endpoint, headers, *body, timeoutSeconds * 1000, this,
                         [this, finish](const HostedPost::Reply &reply) {
                             const Outcome outcome = outcomeOf(reply);
                             if (outcome.error && outcome.error->kind() == Error::Kind::notAuthenticated)
                                 m_auth->forgetIDToken(); // refused: the next ticket fetches another
                             if (!outcome.error)
                                 m_lastSentDate = m_now();
                             finish(outcome);
                         });
    });
}
