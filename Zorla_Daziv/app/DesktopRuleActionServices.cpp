/*
 * Carries out rule actions on the desktop. Service restart, stop, asks, port-freeing notices and
 * spares go to optional hooks; commands, port freeing, notifications, URLs, clipboard and sounds
 * go to platform helpers.
 */
#include "app/DesktopRuleActionServices.h"

#include "app/ShellPorts.h"
#include "platform/ChildProcess.h"
#include "platform/DetachedLaunch.h"
#include "platform/Diagnostics.h"
#include "platform/LoginShell.h"
#include "platform/SoundTheme.h"
#include "rules/SoundNames.h"
#include "runtime/DazivNotificationService.h"
#include "runtime/PortKiller.h"

DesktopRuleActionServices::DesktopRuleActionServices(const PortKiller *portKiller,
                                                     DazivNotificationService *notifications,
                                                     ClipboardWriter *clipboard, Hooks hooks, QObject *parent)
    : QObject(parent),
      m_portKiller(portKiller),
      m_notifications(notifications),
      m_clipboard(clipboard),
      m_hooks(std::move(hooks))
{
}

RuleActionServices::Asks DesktopRuleActionServices::asks(const QUuid &serviceId) const
{
    // Without the hook, a default Asks is returned.
    return m_hooks.asks ? m_hooks.asks(serviceId) : Asks();
}

bool DesktopRuleActionServices::restartService(const QUuid &serviceId, quint64 count)
{
    // Without the hook the call reports success.
    return !m_hooks.restartService || m_hooks.restartService(serviceId, count);
}

bool DesktopRuleActionServices::stopService(const QUuid &serviceId, quint64 count)
{
    return !m_hooks.stopService || m_hooks.stopService(serviceId, count);
}

void DesktopRuleActionServices::killPort(const QUuid &serviceId, quint16 port, std::function<void()> whenListenerSpared)
{
    // The notice goes out before the port killer is asked to act.
    if (m_hooks.freeingPort)
        m_hooks.freeingPort(port);
    m_portKiller->killPort(port, this, std::function<void(PortKiller::Outcome)>(
                               [whenListenerSpared = std::move(whenListenerSpared)](PortKiller::Outcome outcome) {
                                   // The caller's callback runs only when the outcome says the
                                   // listener was spared and a callback was given.
                                   if (outcome.listenerSpared && whenListenerSpared)
                                       whenListenerSpared();
                               }),
                           m_hooks.spares ? m_hooks.spares(serviceId) : PortKiller::Spared());
}

void DesktopRuleActionServices::notifyDiagnosis(const QString &serviceName, const QString &body)
{
    m_notifications->notifyDiagnosis(serviceName, body);
}

std::optional<QString> DesktopRuleActionServices::launchCommand(const CommandLaunch &launch)
{
    ChildProcess::Options options;
    options.program = LoginShell::program();
    // The shell text runs through the user's login shell rather than being split into arguments
    // here.
    options.arguments = LoginShell::arguments(launch.shellText, false);
    options.workingDirectory = launch.workingDirectory;
    // Each environment entry is flattened into KEY=VALUE, e.g. PORT and 3000 become "PORT=3000".
    for (auto it = launch.environment.cbegin(); it != launch.environment.cend(); ++it)
        options.environment.append(it.key() + u'=' + it.value());
    options.output = ChildProcess::Output::inherit;
    auto *child = new ChildProcess(this);
    // On a failed start the child is deleted at once and its error text returned; nullopt means
    // the command started.
    if (!child->start(options)) {
        const QString error = child->errorString();
        delete child;
        return error;
    }
    // Kept only to reap it; nothing reads its status.
    connect(child, &ChildProcess::finished, child, &QObject::deleteLater);
    return std::nullopt;
}

void DesktopRuleActionServices::openUrl(const QUrl &url)
{
    // Detached: the browser it hands the URL to lives on after xdg-open returns.
    if (!DetachedLaunch::start(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)}))
        Diagnostics::log(u"StreamRules",
                         QStringLiteral("could not start xdg-open url=%1").arg(url.toString(QUrl::FullyEncoded)));
}

void DesktopRuleActionServices::copyToClipboard(const QString &text)
{
    // With no clipboard writer (headless), the text is dropped; it is marked sensitive when
    // written.
    if (m_clipboard)
        m_clipboard->setText(text, ClipboardWriter::Content::sensitive);
}

bool DesktopRuleActionServices::playSound(const QString &name)
{
    // The rule's sound name maps to a theme name, then to a file; failing either step returns
    // false.
    const std::optional<QString> themeName = SoundNames::themeName(name);
    const std::optional<QString> file = themeName ? SoundTheme::findFile(*themeName) : std::nullopt;
    if (!file)
        return false;
    // True means playback was started, not that it finished.
    SoundTheme::play(*file, this);
    return true;
}
