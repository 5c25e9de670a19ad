#include "runtime/FixCommand.h"

#include "platform/Diagnostics.h"
#include "platform/ProcessInfo.h"

#include <QElapsedTimer>
#include <QPointer>

#include <csignal>

FixCommand::FixCommand(const QUuid &serviceId, const GroupEnd::Timings &timings, QObject *parent)
    : GroupLeader(parent), m_child(new ChildProcess(this)), m_serviceId(serviceId), m_timings(timings)
{
}

FixCommand *FixCommand::start(ChildProcess::Options options, const QUuid &serviceId, const GroupEnd::Timings &timings,
                              QObject *parent, QString *error)
{
    auto *command = new FixCommand(serviceId, timings, parent);
    options.reapLater = true;
    if (!command->m_child->start(options)) {
        *error = command->m_child->errorString();
        delete command;
        return nullptr;
    }
    connect(command->m_child, &ChildProcess::finished, command, [command](int status) {
        // Ended by itself: nothing of it is followed, so it goes. One asked
        // to end goes once its group has been judged.
        if (!command->m_followed) {
            command->m_child->release();
            command->deleteLater();
        }
        Q_EMIT command->finished(status);
    });
    return command;
}

void FixCommand::signalOwnGroup(int signalNumber)
{
    m_child->signalGroup(signalNumber);
}

void FixCommand::end()
{
    if (m_followed || !m_child->isRunning())
        return;
    QElapsedTimer asked;
    asked.start();
    m_followed = true;
    m_child->signalGroup(SIGTERM);
    const qint32 group = m_child->pid();
    GroupEnd::follow(
        QPointer<GroupLeader>(this), asked, m_timings, this,
        [group] {
            Diagnostics::log(u"FixRunner",
                             QStringLiteral("fix command's process group %1 still ran after SIGTERM; sent SIGKILL").arg(group));
        },
        [group](const QList<qint32> &survivors) {
            if (survivors.isEmpty())
                return;
            Diagnostics::log(u"FixRunner", QStringLiteral("fix command's process group %1: still running after "
                                                          "SIGKILL: %2")
                                               .arg(group)
                                               .arg(ProcessInfo::listed(survivors)));
        });
}

void FixCommand::groupJudged(bool)
{
    // What outlived SIGKILL is told in the program's log; the number goes
    // back to the system either way.
    m_followed = false;
    m_child->release();
    Q_EMIT groupSettled();
    deleteLater();
}
