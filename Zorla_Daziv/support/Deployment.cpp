/*
 * Locates and reads the deployment file. find picks the path, and load reads at most 64 KiB and
 * parses one JSON object. A Reader then checks each key in turn: a key that is missing or not
 * acceptable yields an empty value and a report line saying why. isAcceptedAddress is the single
 * rule for addresses; it checks the file's URLs here and is also called by the fetch and sign-in
 * code.
 */
#include "support/Deployment.h"

#include "platform/InstallLayout.h"
#include "platform/RegularFileReader.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <utility>

namespace {

constexpr qint64 maxFileSize = 64 * 1024;
constexpr qsizetype ed25519KeyLength = 32;
constexpr qsizetype shownKeyPrefix = 4;

// A key is logged as present, with no more than its first characters, and
// never more than a quarter of a short one.
QString present(const QString &key)
{
    // For example, a 40-character key shows its first 4 characters and a 10-character key its
    // first 2. A key of 3 characters shows none. Each is followed by "…".
    return QStringLiteral(" is present (") + key.left(std::min(shownKeyPrefix, key.size() / 4)) + QChar(0x2026)
        + u')';
}

// Wraps one parsed object. Each method reads one key and returns an empty value when the key is
// absent or refused. When a report list is given, each method also appends one line to it.
class Reader
{
public:
    Reader(const QJsonObject &object, QStringList *report) : m_object(object), m_report(report) {}

    QUrl address(const QString &key)
    {
        const QJsonValue value = m_object.value(key);
        if (!value.isString()) {
            missing(key);
            return {};
        }
        // Parsing in StrictMode makes a malformed address invalid, so isAcceptedAddress refuses
        // it.
        const QUrl url(value.toString(), QUrl::StrictMode);
        if (!Deployment::isAcceptedAddress(url)) {
            note(key + QStringLiteral(" is refused (only https, or http to this machine): ") + value.toString());
            return {};
        }
        note(key + QStringLiteral(" = ") + url.toString());
        return url;
    }

    QString text(const QString &key, bool secret)
    {
        const QJsonValue value = m_object.value(key);
        // An empty string counts as missing, the same as an absent key.
        if (!value.isString() || value.toString().isEmpty()) {
            missing(key);
            return {};
        }
        note(key + (secret ? present(value.toString()) : QStringLiteral(" = ") + value.toString()));
        return value.toString();
    }

    QByteArray publicKey(const QString &key)
    {
        const QJsonValue value = m_object.value(key);
        if (!value.isString()) {
            missing(key);
            return {};
        }
        // With AbortOnBase64DecodingErrors, any character outside base64 fails the decoding
        // instead of being skipped. The decoded bytes must then be exactly 32.
        const auto decoded = QByteArray::fromBase64Encoding(value.toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() != ed25519KeyLength) {
            note(key + QStringLiteral(" is not a base64 Ed25519 key of 32 bytes"));
            return {};
        }
        note(key + present(value.toString()));
        return decoded.decoded;
    }

    Deployment::UpdateMode mode(const QString &key)
    {
        const QString value = m_object.value(key).toString();
        if (value == QLatin1String("package") || value == QLatin1String("notify")) {
            note(key + QStringLiteral(" = ") + value);
            return value == QLatin1String("package") ? Deployment::UpdateMode::package : Deployment::UpdateMode::notify;
        }
        // Anything but the two exact words falls back to notify, including an absent key or a
        // different case.
        note(key + QStringLiteral(" is MISSING or unknown; updates are only announced"));
        return Deployment::UpdateMode::notify;
    }

    QStringList command(const QString &key)
    {
        const QJsonValue value = m_object.value(key);
        QStringList words;
        // A missing or non-array value becomes an empty array here and is reported as missing
        // below. A single bad element rejects the whole command, not just that word.
        const QJsonArray array = value.toArray();
        for (const QJsonValue &word : array) {
            if (!word.isString() || word.toString().isEmpty()) {
                note(key + QStringLiteral(" must be an array of non-empty texts"));
                return {};
            }
            words.append(word.toString());
        }
        if (words.isEmpty()) {
            missing(key);
            return {};
        }
        note(key + QStringLiteral(" = ") + words.join(QLatin1Char(' ')));
        return words;
    }

private:
    void missing(const QString &key) { note(key + QStringLiteral(" is MISSING")); }
    void note(const QString &line)
    {
        if (m_report)
            m_report->append(line);
    }

    const QJsonObject m_object;
    QStringList *m_report;
};

} // namespace

Deployment::Source Deployment::find(const QProcessEnvironment &environment, const QString &programFolder,
                                    const QString &systemFolder)
{
    // The variable wins outright; its path gets none of the trust checks the two folders get.
    const QString overridden = environment.value(QStringLiteral("ZORLA_DEPLOYMENT_FILE"));
    if (!overridden.isEmpty())
        return {overridden, {}};
    const QString fileName = QStringLiteral("/deployment.json");
    const QString system = systemFolder + fileName;
    // Found from the program's own folder, so a package built for /usr reads
    // its own file whatever prefix the build was configured with.
    const QString prefix = InstallLayout::prefix(programFolder);
    const QString installed = InstallLayout::dataFolder(programFolder) + fileName;
    // The system folder is tried first. Its parent folder (/etc for /etc/zorla-varuv) is passed as
    // the top folder. A refusal ends the search at once instead of falling through to the
    // installed file; any other untrusted status moves on.
    for (const auto &[top, path] : {std::pair{QFileInfo(systemFolder).path(), system}, std::pair{prefix, installed}}) {
        const InstallLayout::FileTrust trust = InstallLayout::checkFile(top, path);
        if (trust.status == InstallLayout::FileTrust::Status::trusted)
            return {path, {}};
        if (trust.status == InstallLayout::FileTrust::Status::refused)
            return {path, trust.reason};
    }
    // Neither is there: reading the preferred place says so.
    return {system, {}};
}

Deployment Deployment::load(const QString &path, QStringList *report)
{
    Deployment deployment;
    const RegularFileReader::Result file = RegularFileReader::read(path, maxFileSize);
    // A file that cannot be opened, or is not a regular file, yields a Deployment with every value
    // empty and updateMode notify.
    if (file.outcome == RegularFileReader::Result::Outcome::systemError
        || file.outcome == RegularFileReader::Result::Outcome::notRegular) {
        if (report)
            report->append(QStringLiteral("deployment file ") + path + QStringLiteral(" cannot be read: ")
                           + (file.outcome == RegularFileReader::Result::Outcome::notRegular
                                  ? QStringLiteral("not a regular file")
                                  : file.systemError));
        return deployment;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.bytes, &error);
    // A file over the 64 KiB cap is reported the same way as malformed JSON or a JSON array.
    if (file.outcome == RegularFileReader::Result::Outcome::tooLarge || error.error != QJsonParseError::NoError
        || !document.isObject()) {
        if (report)
            report->append(QStringLiteral("deployment file ") + path + QStringLiteral(" is not one JSON object"));
        return deployment;
    }
    if (report)
        report->append(QStringLiteral("deployment file ") + path);
    Reader reader(document.object(), report);
    // Keys are read in this order, which is also the order of their lines in the report.
    deployment.updateFeedURL = reader.address(QStringLiteral("updateFeedURL"));
    deployment.updatePublicKey = reader.publicKey(QStringLiteral("updatePublicKey"));
    deployment.apiKey = reader.text(QStringLiteral("apiKey"), true);
    deployment.authBaseURL = reader.address(QStringLiteral("authBaseURL"));
    deployment.tokenBaseURL = reader.address(QStringLiteral("tokenBaseURL"));
    deployment.functionsBaseURL = reader.address(QStringLiteral("functionsBaseURL"));
    deployment.supportEmail = reader.text(QStringLiteral("supportEmail"), false);
    deployment.updateMode = reader.mode(QStringLiteral("updateMode"));
    deployment.installCommand = reader.command(QStringLiteral("installCommand"));
    return deployment;
}

bool Deployment::isAcceptedAddress(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
