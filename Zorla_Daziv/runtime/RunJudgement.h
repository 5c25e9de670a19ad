#pragma once

#include "runtime/PortScannerService.h"
#include "runtime/ProcessEnd.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class HeldProcess;

// What became of a service's process, told by what listens on the service's
// port. A start is up once the service listens there (its process, or one
// that carries its mark), or once its process has run `upWithoutListenerMs`
// without (a worker need not listen); it has failed when its process ends
// without leaving a listener that is the service's. After its end the
// process's output is waited for, so what it printed is there to read, and
// after a clean exit what it left has `handOverMs` to listen (a daemon binds
// a moment after the command that started it has ended). An end asked of
// no one is judged the same way. One object per judgement, answering once;
// it goes with its answer, or with its parent (the ask it judges for),
// answering nothing then.
class RunJudgement : public QObject
{
    Q_OBJECT
public:
    struct Timings {
        int firstLookMs = 500;            // after the launch, unless it ends before
        int upWithoutListenerMs = 10000;  // after the launch
        int handOverMs = 5000;            // after a clean exit
        int outputWaitMs = 1000;          // after an end, for the rest of the output
        int pollMs = 250;                 // between looks at first, doubled up to a second
    };

    struct Verdict {
        bool up = false;     // it runs, or what it left listens for the service
        bool ended = false;  // the process has ended
        ProcessEnd end;      // how, when it has
        std::optional<PortScannerService::Listener> listener; // the last one found on the port
        bool listenerIsTheService = false;
    };

    // Whether a listener is the service's, given whether its process has
    // ended with a clean exit.
    using IsTheService = std::function<bool(const PortScannerService::Listener &, bool cleanExit)>;

    struct Parts {
        const PortScannerService *scanner = nullptr;
        qint64 port = 0;
        IsTheService isTheService;
    };

    // A start just launched: running or ended.
    static void judgeStart(HeldProcess *process, const Parts &parts, const Timings &timings, QObject *parent,
                           std::function<void(const Verdict &)> done);
    // A process that has ended (`end`), once its output has been read.
    static void judgeEnd(HeldProcess *process, const ProcessEnd &end, const Parts &parts, const Timings &timings,
                         QObject *parent, std::function<void(const Verdict &)> done);

private:
    RunJudgement(HeldProcess *process, const Parts &parts, const Timings &timings, QObject *parent,
                 std::function<void(const Verdict &)> done);
    void ended(const ProcessEnd &end);
    void outputSettled();
    void look();
    void decide(const std::optional<PortScannerService::Listener> &listener);
    void lookAgainLater();
    void answer(Verdict verdict);

    QPointer<HeldProcess> m_process;
    Parts m_parts;
    Timings m_timings;
    std::function<void(const Verdict &)> m_done;
    QElapsedTimer m_sinceLaunch;
    QElapsedTimer m_sinceEnd;
    QTimer m_next;
    int m_pollMs;
    quint64 m_looks = 0; // a look answered after a later one was asked is not heeded
    bool m_firstLookDue = false;
    bool m_ended = false;
    bool m_outputSettled = false;
    ProcessEnd m_end;
};
