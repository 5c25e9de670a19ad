/*
 * Judges a launched or ended process by polling the port scanner until a verdict is reached, then
 * answers once and deletes itself. judgeStart and judgeEnd create the object. An end stops polling
 * and waits for the process output before the next look. Each look asks the scanner for the port's
 * first listener, and decide() either answers or schedules another look with a doubling pause.
 * m_looks numbers the asks so that scan answers arriving after an end, a newer ask or the verdict
 * are dropped.
 */
#include "runtime/RunJudgement.h"

#include "runtime/HeldProcess.h"

namespace {

// Upper bound on the pause between looks, unless pollMs itself is longer.
constexpr int longestPollMs = 1000;

} // namespace

RunJudgement::RunJudgement(HeldProcess *process, const Parts &parts, const Timings &timings, QObject *parent,
                           std::function<void(const Verdict &)> done)
    : QObject(parent), m_process(process), m_parts(parts), m_timings(timings), m_done(std::move(done)),
      m_pollMs(timings.pollMs)
{
    m_sinceLaunch.start();
    m_next.setSingleShot(true);
    connect(&m_next, &QTimer::timeout, this, &RunJudgement::look);
}

void RunJudgement::judgeStart(HeldProcess *process, const Parts &parts, const Timings &timings, QObject *parent,
                              std::function<void(const Verdict &)> done)
{
    auto *judgement = new RunJudgement(process, parts, timings, parent, std::move(done));
    // Until this timer fires, look() does nothing, even after an early end; the timer's own look
    // then judges.
    judgement->m_firstLookDue = true;
    QTimer::singleShot(timings.firstLookMs, judgement, [judgement] {
        judgement->m_firstLookDue = false;
        judgement->look();
    });
    connect(process, &HeldProcess::finished, judgement, [judgement, process] { judgement->ended(process->end()); });
    // A process that ended before the connection was made never emits finished here, so its end is
    // taken at once. ended() ignores any later duplicate.
    if (!process->isRunning())
        judgement->ended(process->end());
}

void RunJudgement::judgeEnd(HeldProcess *process, const ProcessEnd &end, const Parts &parts, const Timings &timings,
                            QObject *parent, std::function<void(const Verdict &)> done)
{
    (new RunJudgement(process, parts, timings, parent, std::move(done)))->ended(end);
}

void RunJudgement::ended(const ProcessEnd &end)
{
    // Only the first end counts, whether it came from the signal, the immediate check or judgeEnd.
    if (m_ended)
        return;
    m_ended = true;
    m_end = end;
    m_sinceEnd.start();
    // What a look under way finds is of the time before the end.
    m_next.stop();
    // Bumping the counter makes any scan already asked for discard its answer.
    ++m_looks;
    if (!m_process || !m_process->output() || m_process->output()->isRead())
        return outputSettled();
    connect(m_process->output(), &ProcessOutput::read, this, &RunJudgement::outputSettled);
    // If the read signal never comes, the wait ends after outputWaitMs. outputSettled() acts only
    // on whichever comes first.
    QTimer::singleShot(m_timings.outputWaitMs, this, &RunJudgement::outputSettled);
}

void RunJudgement::outputSettled()
{
    if (std::exchange(m_outputSettled, true))
        return;
    look();
}

void RunJudgement::look()
{
    // Not before the first look is due, nor before an ended process's
    // output is in.
    if (!m_done || m_firstLookDue || (m_ended && !m_outputSettled))
        return;
    const quint64 asked = ++m_looks;
    m_parts.scanner->firstListeners(
        {m_parts.port}, this, [this, asked](const QHash<qint64, PortScannerService::Listener> &listeners) {
            // A scan asked before a later look, an end or the answer is ignored.
            if (asked != m_looks)
                return;
            const auto found = listeners.constFind(m_parts.port);
            decide(found == listeners.cend() ? std::nullopt : std::optional<PortScannerService::Listener>(*found));
        });
}

void RunJudgement::decide(const std::optional<PortScannerService::Listener> &listener)
{
    const bool clean = m_ended && m_end.isCleanExit();
    const bool theService = listener && m_parts.isTheService(*listener, clean);
    Verdict verdict{theService, m_ended, m_end, listener, theService};
    if (theService)
        return answer(verdict);
    if (m_ended) {
        // What a clean exit left may bind a moment later.
        const bool portToListenOn = m_parts.port >= 1 && m_parts.port <= 65535;
        // With handOverMs 5000, a clean exit with no listener of the service is looked at again
        // until 5 s have passed since the end, then answered as not up.
        if (clean && portToListenOn && m_sinceEnd.elapsed() < m_timings.handOverMs)
            return lookAgainLater();
        return answer(verdict);
    }
    // The process still runs but no listener is the service's; once upWithoutListenerMs has passed
    // since launch, the verdict is up.
    if (m_sinceLaunch.elapsed() >= m_timings.upWithoutListenerMs) {
        verdict.up = true;
        return answer(verdict);
    }
    lookAgainLater();
}

void RunJudgement::lookAgainLater()
{
    m_next.start(m_pollMs);
    // Doubling is capped at the larger of 1 s and pollMs. A pollMs of 250 gives pauses of 250,
    // 500, 1000, 1000 ms; a pollMs of 2000 stays at 2000.
    m_pollMs = qMin(m_pollMs * 2, qMax(longestPollMs, m_timings.pollMs));
}

void RunJudgement::answer(Verdict verdict)
{
    m_next.stop();
    ++m_looks;
    // Clearing m_done makes any later look() return at once and keeps the answer to one.
    const auto done = std::exchange(m_done, nullptr);
    // Deferred deletion keeps the object alive while done runs.
    deleteLater();
    if (done)
        done(verdict);
}
