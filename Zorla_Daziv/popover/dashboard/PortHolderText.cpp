#include "popover/dashboard/PortHolderText.h"

#include "l10n/TextLookup.h"
#include "platform/Background.h"
#include "platform/Graphemes.h"
#include "platform/ProcessTable.h"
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
    const bool foreign = status.config.type != ServiceType::remote && status.runState == ServiceRunState::running
        && !status.spawnedByUs && status.pid.has_value();
    if (!foreign) {
        ++m_lookup;
        m_pid = 0;
        if (!isHidden()) {
            setVisible(false);
            Q_EMIT changed();
        }
        return;
    }
    if (*status.pid == m_pid && status.config.port == m_port)
        return;
    m_pid = *status.pid;
    m_port = status.config.port;
    const quint64 lookup = ++m_lookup;
    const qint32 pid = m_pid;
    runInBackground<QString>(
        this,
        [pid] {
            const std::optional<ProcessTable::Process> process = ProcessTable::process(pid);
            return process ? process->command : QString();
        },
        [this, lookup](QString command) {
            if (lookup == m_lookup)
                showHolder(command);
        });
}

void PortHolderText::showHolder(const QString &command)
{
    // Gone before it was looked at: the next look at the port tells.
    if (command.isEmpty()) {
        setVisible(false);
        Q_EMIT changed();
        return;
    }
    QString shown = Graphemes::left(command, m_commandCharacters);
    if (shown.size() < command.size())
        shown += QChar(0x2026);
    const QString text = localized(QStringLiteral("service.portHeldBy"),
                                   {QVariant::fromValue<qint64>(m_port), LeftToRight::isolated(shown),
                                    QVariant::fromValue<qint64>(m_pid)});
    setText(text);
    setAccessibleName(text);
    setToolTip(command);
    setVisible(true);
    Q_EMIT changed();
}
