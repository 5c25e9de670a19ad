#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

// What the packager installs beside the program for support and updates:
// the hosted services' addresses, the public API key, the update signing key
// and the install hand-off. Read-only to the program; the user's settings
// never hold these values.
//
// The file is one JSON object with the keys updateFeedURL, updatePublicKey
// (the raw 32-byte Ed25519 key in base64), apiKey, authBaseURL,
// tokenBaseURL, functionsBaseURL, supportEmail, updateMode ("package" or
// "notify") and installCommand (an array: the program and its first
// arguments). A value that is missing or not acceptable is left empty.
struct Deployment {
    enum class UpdateMode { notify, package };

    QUrl updateFeedURL;
    QByteArray updatePublicKey; // raw 32 bytes, or empty
    QString apiKey;
    QUrl authBaseURL;
    QUrl tokenBaseURL;
    QUrl functionsBaseURL;
    QString supportEmail;
    UpdateMode updateMode = UpdateMode::notify;
    QStringList installCommand;

    // Where the file is read from. ZORLA_DEPLOYMENT_FILE when set; else
    // deployment.json in `systemFolder` (/etc/zorla-varuv, where the
    // administrator puts it, so that removing the package leaves it and is
    // not blocked by it); else, as earlier versions had it, deployment.json
    // in the data folder of the install that holds `programFolder` (the
    // running program's folder): <prefix>/share/zorla-varuv/. A file found
    // in either folder is used only when InstallLayout::checkFile() trusts
    // it; `refusal` says why not.
    struct Source {
        QString path;
        QString refusal;
    };
    static Source find(const QProcessEnvironment &environment, const QString &programFolder,
                       const QString &systemFolder = QStringLiteral("/etc/zorla-varuv"));

    // Reads the file. `report` gets one line per value, saying whether it was
    // found (a key shown only by its first characters) or why not.
    static Deployment load(const QString &path, QStringList *report);

    // The addresses the program talks to: https, or http to this machine only.
    static bool isAcceptedAddress(const QUrl &url);
};
