#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class FirebaseAuthManager;
class QNetworkAccessManager;
struct Deployment;

// Delivers a support ticket to the hosted support function
// (POST {functionsBaseURL}/sendSupportEmail, JSON, with the anonymous user's
// ID token as bearer token) and reads its reply. After an accepted ticket
// further tickets are refused for 300 seconds (in memory only). Every
// failure ends in exactly one SendEmailError, whose localizedDescription()
// is the text to show.
//
//   SupportEmailService::SendEmailRequest request{name, email, subject, message, bundleOrNone};
//   service->sendEmail(request, this, [this](const SupportEmailService::Outcome &outcome) {
//       if (outcome.error) showFailure(outcome.error->localizedDescription()); else showSent();
//   });
//
// One object, made by the program's composition; it lives on the main thread
// and is called there. The network work does not block that thread.
class SupportEmailService : public QObject
{
    Q_OBJECT

public:
    using Clock = std::function<QDateTime()>;

    static constexpr int cooldownSeconds = 300;
    static constexpr int timeoutSeconds = 30;

    // The ticket as the pane hands it over; the service adds the platform and
    // the application's identifier.
    struct SendEmailRequest {
        QString name;    // trimmed by the caller
        QString email;   // trimmed by the caller
        QString reason;  // the subject line
        QString message; // the report text
        std::optional<QString> diagnosticInfo; // none: the key is left out of the body
    };

    // The function's reply; only "success" must be there.
    struct SendEmailResponse {
        bool success = false;
        std::optional<QString> message;
        std::optional<QString> ticketId;
        std::optional<QString> error;
        std::optional<qint64> retryAfter;
    };

    class SendEmailError
    {
    public:
        enum class Kind { networkError, serverError, rateLimited, notAuthenticated, invalidResponse, encodingError };

        static SendEmailError networkError(const QString &description);
        static SendEmailError serverError(const QString &text);
        static SendEmailError rateLimited(qint64 retryAfter);
        static SendEmailError notAuthenticated();
        static SendEmailError invalidResponse();
        static SendEmailError encodingError();

        Kind kind() const { return m_kind; }
        // The transport error's description (networkError) or the server's
        // text (serverError); empty otherwise.
        QString text() const { return m_text; }
        // Whole seconds to wait (rateLimited); 0 otherwise.
        qint64 retryAfter() const { return m_retryAfter; }

        // "supportEmail.<kind>", filled with text() or retryAfter().
        QString localizedDescription() const;

        friend bool operator==(const SendEmailError &, const SendEmailError &) = default;

    private:
        SendEmailError(Kind kind, QString text, qint64 retryAfter)
            : m_kind(kind), m_text(std::move(text)), m_retryAfter(retryAfter) {}

        Kind m_kind;
        QString m_text;
        qint64 m_retryAfter;
    };

    // Exactly one of the two is set.
    struct Outcome {
        std::optional<SendEmailResponse> response;
        std::optional<SendEmailError> error;
    };
    using Completion = std::function<void(const Outcome &)>;

    // `network` and `auth` must outlive the service; `now` is the clock of
    // the cooldown. The function's address comes from the deployment.
    SupportEmailService(QNetworkAccessManager *network, const Deployment &deployment, FirebaseAuthManager *auth,
                        Clock now, QObject *parent = nullptr);
    ~SupportEmailService() override;

    // Sends one ticket. `done` is called exactly once, later, on this
    // object's thread — unless `context` is destroyed first, or the service
    // is. Never calls `done` before returning.
    void sendEmail(const SendEmailRequest &request, QObject *context, Completion done);

    // Whole seconds left of the cooldown, at least 0.
    qint64 remainingCooldown() const;

    // Where tickets go; empty when the deployment names no function address.
    QUrl endpoint() const { return m_endpoint; }

private:
    QNetworkAccessManager *m_network;
    FirebaseAuthManager *m_auth;
    Clock m_now;
    QUrl m_endpoint;
    std::optional<QDateTime> m_lastSentDate;
};
