/*
 * Opens a configured service's web address in the browser, a login shell in its working folder in
 * a terminal, or that folder in the editor found as `code`, and copies its address. Each method
 * looks the service up by id in the state's configuration; an unknown id returns false or does
 * nothing. Browser and editor are started through DetachedLaunch, the terminal through
 * TerminalScript writing a script under the runtime folder. Each failure is turned into localized
 * text and passed to report(), which logs it for the service and notifies through the callback;
 * openAddress reports with no service.
 */
#include "runtime/ServiceOpeners.h"

#include "l10n/LeftToRightText.h"
#include "l10n/TextLookup.h"
#include "platform/ConfigPaths.h"
#include "platform/DetachedLaunch.h"
#include "platform/HomePath.h"
#include "platform/LoginShell.h"
#include "platform/TerminalLauncher.h"
#include "platform/TerminalScript.h"
#include "runtime/RuntimeTexts.h"
#include "runtime/ServiceLog.h"
#include "state/DazivState.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QUrl>

namespace {

// Why an address was not opened; empty once the browser was asked.
QString webAddressProblem(const QString &address)
{
    // Only a valid http or https address with a host passes; "localhost:3000", for example, parses
    // with scheme "localhost" and no host and is refused.
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return localized(QStringLiteral("openFailure.notWebAddress"), {address});
    // xdg-open is looked up on PATH at each open; when it is missing, the failure names it.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return localized(QStringLiteral("openFailure.notFound"), {QStringLiteral("xdg-open")});
    // The address goes as one fully encoded argument, never through a shell.
    if (!DetachedLaunch::start(opener, {url.toString(QUrl::FullyEncoded)}))
        return localized(QStringLiteral("openFailure.notStarted"), {opener});
    return {};
}

QString terminalProblem(const TerminalScript::Failure &failure)
{
    using Kind = TerminalScript::Failure::Kind;
    switch (failure.kind) {
    case Kind::noFolder:
        return localized(QStringLiteral("openFailure.noFolder"), {failure.detail});
    case Kind::notWritten:
        return localized(QStringLiteral("openFailure.noScript"), {failure.detail});
    case Kind::noTerminal:
        // The names to set, whole and in order inside a right-to-left sentence.
        return localized(QStringLiteral("openFailure.noTerminal"),
                         LeftToRight::isolatedValues(TerminalLauncher::choiceNames()));
    case Kind::notStarted:
        return localized(QStringLiteral("openFailure.notStarted"), {failure.detail});
    }
    // Reached only with a kind outside the enum's values: no text.
    return {};
}

} // namespace

// m_notify may be empty, as report() checks it; m_copyText is called without a check.
ServiceOpeners::ServiceOpeners(DazivState *state, CopyText copyText, Notify notify)
    : m_state(state), m_copyText(std::move(copyText)), m_notify(std::move(notify))
{
}

void ServiceOpeners::report(const QUuid &serviceId, const QString &title, const QString &message) const
{
    // A null id (openAddress) writes no log entry; the notification goes out only when a callback
    // was given.
    if (!serviceId.isNull())
        ServiceLog::append(&m_state->logs(), serviceId, LogLevel::error, message, QDateTime::currentDateTimeUtc());
    if (m_notify)
        m_notify(title, message);
}

bool ServiceOpeners::openInBrowser(const QUuid &serviceId) const
{
    const std::optional<ServiceConfig> config = m_state->config().services().find(serviceId);
    if (!config)
        return false;
    // browserURL when it is set, else the service's url.
    const QString problem = webAddressProblem(config->browserURL.value_or(config->url));
    if (problem.isEmpty())
        return true;
    report(serviceId, localized(QStringLiteral("openFailure.browserTitle")), RuntimeTexts::browserOpenFailed(problem));
    return false;
}

bool ServiceOpeners::openAddress(const QString &address) const
{
    const QString problem = webAddressProblem(address);
    if (problem.isEmpty())
        return true;
    report({}, localized(QStringLiteral("openFailure.browserTitle")), RuntimeTexts::browserOpenFailed(problem));
    return false;
}

bool ServiceOpeners::openInTerminal(const QUuid &serviceId) const
{
    const std::optional<ServiceConfig> config = m_state->config().services().find(serviceId);
    if (!config)
        return false;
    const QString folder = HomePath::expand(config->workingDirectory);
    const QString runtime = ConfigPaths::runtimeDirectory();
    // With no runtime folder an empty scripts folder is handed to TerminalScript, and any failure
    // it returns is reported.
    const QString scripts = runtime.isEmpty() ? QString() : runtime + QStringLiteral("/commands");
    // A fresh name at each open from the first 8 characters of a new UUID, for example
    // "terminal-1a2b3c4d.command".
    const QString name = QStringLiteral("terminal-") + QUuid::createUuid().toString(QUuid::WithoutBraces).left(8)
        + QStringLiteral(".command");
    const std::optional<TerminalScript::Failure> failure =
        TerminalScript::open(scripts, name, TerminalScript::loginShellIn(folder, LoginShell::interactive()), folder);
    if (!failure)
        return true;
    report(serviceId, localized(QStringLiteral("openFailure.terminalTitle")),
           RuntimeTexts::terminalOpenFailed(terminalProblem(*failure)));
    return false;
}

bool ServiceOpeners::openInEditor(const QUuid &serviceId) const
{
    const std::optional<ServiceConfig> config = m_state->config().services().find(serviceId);
    if (!config)
        return false;
    const QString title = localized(QStringLiteral("openFailure.editorTitle"));
    // Only an executable named code on PATH is tried; without it nothing is started.
    const QString editor = QStandardPaths::findExecutable(QStringLiteral("code"));
    if (editor.isEmpty()) {
        report(serviceId, title,
               RuntimeTexts::editorOpenFailed(localized(QStringLiteral("openFailure.notFound"), {QStringLiteral("code")})));
        return false;
    }
    QString folder = HomePath::expand(config->workingDirectory);
    // For example "-proj" becomes "./-proj", the same folder relative to the working folder.
    if (folder.startsWith(QLatin1Char('-')))
        folder.prepend(QStringLiteral("./")); // never read as an option
    if (!DetachedLaunch::start(editor, {folder})) {
        report(serviceId, title,
               RuntimeTexts::editorOpenFailed(localized(QStringLiteral("openFailure.notStarted"), {editor})));
        return false;
    }
    return true;
}

void ServiceOpeners::copyURL(const QUuid &serviceId) const
{
    // An unknown id copies nothing; the copied text is url, never browserURL.
    if (const std::optional<ServiceConfig> config = m_state->config().services().find(serviceId))
        m_copyText(config->url);
}
