/*
 * Follows a remote log by running tail -F over ssh and hands each complete output line to onLine.
 * When the ssh ends, the partial line left over is delivered and a relaunch is timed with growing
 * pauses, each told through onStatus. The attempt count returns to zero once lines arrive or a
 * relaunched ssh stays up for stableAfterMs. cancel() stops this for good, and the destructor
 * calls it.
 */
#include "runtime/RemoteLogTail.h"

#include "platform/ChildProcess.h"
#include "platform/SshCommandLine.h"
#include "runtime/RuntimeTexts.h"

#include <QPointer>
#include <QTimer>

#include <csignal>
#include <utility>

RemoteLogTail::RemoteLogTail(QString sshProgram, ServiceConfig config, LineHandler onLine, StatusHandler onStatus,
                             QObject *parent)
    : RemoteLogTail(std::move(sshProgram), std::move(config), std::move(onLine), std::move(onStatus), Timings(),
                    parent)
{
}

RemoteLogTail::RemoteLogTail(QString sshProgram, ServiceConfig config, LineHandler onLine, StatusHandler onStatus,
                             Timings timings, QObject *parent)
    : QObject(parent), m_ssh(std::move(sshProgram)), m_config(std::move(config)), m_onLine(std::move(onLine)),
      m_onStatus(std::move(onStatus)), m_timings(timings), m_stable(new QTimer(this)), m_retry(new QTimer(this))
{
    m_stable->setSingleShot(true);
    m_retry->setSingleShot(true);
    connect(m_stable, &QTimer::timeout, this, &RemoteLogTail::resetAttempts);
    connect(m_retry, &QTimer::timeout, this, &RemoteLogTail::launch);
}

RemoteLogTail::~RemoteLogTail()
{
    cancel();
}

void RemoteLogTail::cancel()
{
    m_cancelled = true;
    m_retry->stop();
    m_stable->stop();
    if (!m_process)
        return;
    // Disconnected first, so neither its output nor its end reaches this object once cancelled.
    m_process->disconnect(this);
    ChildProcess *process = std::exchange(m_process, nullptr);
    if (!process->isRunning()) {
        process->deleteLater();
        return;
    }
    // The ssh is reaped by its own object, which then goes.
    process->setParent(nullptr);
    connect(process, &ChildProcess::ended, process, &QObject::deleteLater);
    process->signalProcess(SIGTERM);
}

// Attempts 0 to 3 wait 2, 5, 10 and 20 units; any later or negative attempt waits 30. Example:
// attempt 4 gives 30.
int RemoteLogTail::pauseSeconds(int attempt)
{
    static constexpr int pauses[] = {2, 5, 10, 20};
    return attempt >= 0 && attempt < 4 ? pauses[attempt] : 30;
}

// Empty without a host, without a log path, with an empty path, or without a destination; start()
// then refuses. -n 0 shows only lines written after the tail begins, and -F follows the file
// across rotation.
QStringList RemoteLogTail::arguments(const ServiceConfig &config)
{
    if (!config.sshHost || !config.logFilePath || config.logFilePath->isEmpty())
        return {};
    const std::optional<QString> target = SshCommandLine::destination(*config.sshHost, config.sshUser);
    if (!target)
        return {};
    return SshCommandLine::arguments(SshCommandLine::sharedOptions() + SshCommandLine::keyOptions(config.sshKeyPath, true),
                                     *target, {QStringLiteral("tail -F -n 0 -- ") + SshCommandLine::quotedRemotePath(*config.logFilePath)});
}

bool RemoteLogTail::start()
{
    if (arguments(m_config).isEmpty())
        return false;
    launch();
    return true;
}

void RemoteLogTail::launch()
{
    if (m_cancelled)
        return;
    // Drops the previous ssh object. The splitter is reset so a partial line from the old
    // connection is not joined to new output.
    delete m_process;
    m_splitter = OutputLineSplitter();
    m_process = new ChildProcess(this);
    connect(m_process, &ChildProcess::outputReady, this,
            [this](const QByteArray &bytes) { deliver(m_splitter.feed(bytes)); });
    connect(m_process, &ChildProcess::ended, this, &RemoteLogTail::ended);
    ChildProcess::Options options;
    options.program = m_ssh;
    // The host, user and key are read again at every launch.
    options.arguments = arguments(m_config);
    options.output = ChildProcess::Output::standardOutput;
    // A failed spawn tells onStatus and sets no retry timer, so the tail stays idle until started
    // again.
    if (!m_process->start(options)) {
        const QString error = m_process->errorString();
        delete m_process;
        m_process = nullptr;
        m_onStatus(RuntimeTexts::logStreamSpawnFailed(error));
        return;
    }
    // Only a relaunch arms the stability timer; the first launch is already at attempt zero.
    if (m_attempt > 0)
        m_stable->start(m_timings.stableAfterMs);
}

void RemoteLogTail::deliver(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    // Any delivered line shows the connection works, so the backoff resets at once.
    if (m_attempt > 0)
        resetAttempts();
    QPointer<RemoteLogTail> self(this);
    // onLine may cancel or destroy this object, so every line checks first.
    for (const QString &line : lines) {
        if (!self || m_cancelled)
            return;
        m_onLine(line);
    }
}

void RemoteLogTail::resetAttempts()
{
    m_stable->stop();
    if (m_attempt == 0)
        return;
    m_attempt = 0;
    m_onStatus(RuntimeTexts::logStreamReconnected());
}

void RemoteLogTail::ended()
{
    if (m_cancelled)
        return;
    m_stable->stop();
    deliver(m_splitter.finish());
    // The pause is picked before the increment. Example: the first end waits 2 units and is
    // reported as attempt 1.
    const int pause = pauseSeconds(m_attempt);
    ++m_attempt;
    m_retry->start(pause * m_timings.pauseUnitMs);
    m_onStatus(RuntimeTexts::logStreamReconnecting(pause, m_attempt));
}
