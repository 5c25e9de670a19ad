/*
 * Decides from a service's status whether a process holds its port and what that means for a
 * Start, then shows one sentence about it. follow picks the case and the text key, and for a
 * process holder reads its command in the background; showPortHolder and showText fill the label,
 * tooltip and spoken name; dressStart reads the kept state to mark Start. m_lookup numbers each
 * lookup so that an answer arriving after a newer follow or hide is dropped.
 */
#include "popover/dashboard/PortHolderText.h"

#include "l10n/SentenceText.h"
#include "l10n/TextLookup.h"
#include "popover/ActionButton.h"
#include "platform/Background.h"
#include "platform/Graphemes.h"
#include "platform/ProcessTable.h"
#include "widgets/AccessibleText.h"
#include "widgets/LeftToRight.h"
#include "widgets/ToneLabel.h"

PortHolderText::PortHolderText(const QFont &font, int maxLines, qsizetype commandCharacters, QWidget *parent)
    : WrappedText(font, ToneLabel::secondary(), maxLines, parent), m_commandCharacters(commandCharacters)
{
    setObjectName(QStringLiteral("port-holder"));
    setVisible(false);
}

void PortHolderText::follow(const ServiceStatus &status)
{
    const bool local = status.config.type != ServiceType::remote;
    const bool foreignRunning = local && status.runState == ServiceRunState::running && !status.spawnedByUs
        && status.pid.has_value();
    const std::optional<PortHolder> &holder = status.portHolder;
    const bool portTaken = local && isStoppedOrError(status.runState) && holder.has_value();
    // A port held by another managed service refuses a Start; bumping m_lookup voids any command
    // lookup still running, and m_pid is reset so that a later process holder is looked up again.
    if (portTaken && holder->service) {
        // Named by the service: nothing to look up.
        ++m_lookup;
        m_pid = 0;
        m_onStart = OnStart::refused;
        const QString text = localized(QStringLiteral("service.portUsedByService"),
                                       {QVariant::fromValue<qint64>(status.config.port), holder->serviceName});
        // Set again only when new or hidden, so a repeat emits no changed().
        if (isHidden() || text != this->text())
            showText(text, text, text);
        return;
    }
    if (!foreignRunning && !portTaken)
        return hide();
    // foreignRunning needs running and portTaken needs stopped or error, so they never both hold,
    // and holder is set whenever it is read here.
    const qint32 pid = foreignRunning ? *status.pid : holder->pid;
    // Another user's process is never ended for the port: a Start is refused.
    const bool anotherUsers = !foreignRunning && holder->anotherUser;
    const QString key = foreignRunning ? QStringLiteral("service.portHeldBy")
        : anotherUsers                 ? QStringLiteral("service.portHeldByAnotherUser")
                                       : QStringLiteral("service.portHeldByBeforeStart");
    m_onStart = foreignRunning ? OnStart::nothing : anotherUsers ? OnStart::refused : OnStart::endsPortHolder;
    // m_onStart is set above whatever happens here, as it does not wait on the lookup.
    if (pid == m_pid && status.config.port == m_port && key == m_key)
        return;
    m_pid = pid;
    m_port = status.config.port;
    m_key = key;
    // E.g. pid 10 then pid 20: lookups 1 and 2 run; if 1 answers last, 1 != m_lookup and its
    // command is dropped.
    const quint64 lookup = ++m_lookup;
    runInBackground<QString>(
        this,
        [pid] {
            const std::optional<ProcessTable::Process> process = ProcessTable::process(pid);
            return process ? process->command : QString();
        },
        [this, lookup](QString command) {
            if (lookup == m_lookup)
                showPortHolder(command);
        });
}

void PortHolderText::hide()
{
    ++m_lookup;
    m_pid = 0;
    m_onStart = OnStart::nothing;
    if (!isHidden()) {
        setVisible(false);
        Q_EMIT changed();
    }
}

void PortHolderText::dressStart(ActionButton *start, const ServiceStatus &status, const QString &description) const
{
    const QString spoken = spokenText();
    QString reason;
    // Stopping and fixing come first, so their reasons win over a refused holder.
    if (status.runState == ServiceRunState::stopping)
        reason = localized(QStringLiteral("service.startWhileStopping"));
    else if (status.fixUnderWay)
        reason = localized(QStringLiteral("service.startWhileFixing"));
    else if (!spoken.isEmpty() && m_onStart == OnStart::refused)
        reason = spoken;
    start->setUnavailable(reason);
    QStringList said;
    if (!description.isEmpty())
        said << description;
    // A holder a Start would end is told as description, not as reason: Start still acts.
    if (!spoken.isEmpty() && m_onStart == OnStart::endsPortHolder)
        said << spoken;
    AccessibleText::setDescription(start, localizedSentences(said));
}

void PortHolderText::showPortHolder(const QString &command)
{
    // Gone before it was looked at: the next look at the port tells.
    if (command.isEmpty()) {
        setVisible(false);
        Q_EMIT changed();
        return;
    }
    // E.g. with m_commandCharacters 10, "python3 -m http.server" shows as "python3 -m…"; the
    // ellipsis is added only when something was cut.
    QString shown = Graphemes::left(command, m_commandCharacters);
    if (shown.size() < command.size())
        shown += QChar(0x2026);
    const auto sentence = [this](const QString &named) {
        return localized(m_key, {QVariant::fromValue<qint64>(m_port), LeftToRight::isolated(named),
                                 QVariant::fromValue<qint64>(m_pid)});
    };
    // Read aloud, nothing is cut: a reader cannot look at the tooltip.
    showText(sentence(shown), command, sentence(command));
}

QString PortHolderText::spokenText() const
{
    // m_spoken keeps the last sentence after hiding, so it is masked here rather than cleared.
    return isHidden() ? QString() : m_spoken;
}

void PortHolderText::showText(const QString &text, const QString &toolTip, const QString &spoken)
{
    setText(text);
    m_spoken = spoken;
    setAccessibleName(spoken);
    setToolTip(toolTip);
    setVisible(true);
    Q_EMIT changed();
}
