#include "platform/ToolProcess.h"

#include "platform/Background.h"
#include "platform/ProgramEnvironment.h"

#include <QEventLoop>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <utility>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ToolProcess {

namespace {

// What a run has kept so far and why it was ended early.
struct Kept {
    QByteArray output;
    QByteArray error;
    bool timedOut = false;
    Stream overLimit = Stream::none;
};

// How often a tool's thread looks whether the caller's context has gone.
constexpr int contextGoneLookMs = 20;

// Starts the tool as a child of `owner`, on its thread; `done` once with the
// result, on that thread.
QProcess *start(const Request &request, QObject *owner, std::function<void(const Result &)> done)
{
    auto *process = new QProcess(owner);
    process->setProgram(request.program);
    process->setArguments(request.arguments);
    process->setProcessEnvironment(ProgramEnvironment::forChildProcesses());
    if (!request.input)
        process->setStandardInputFile(QProcess::nullDevice());
    process->setChildProcessModifier([] {
        std::signal(SIGPIPE, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
    });
    auto finish = std::make_shared<bool>(false);
    auto state = std::make_shared<Kept>();
    const auto complete = [process, done, finish](const Result &result) {
        if (*finish)
            return;
        *finish = true;
        process->deleteLater();
        done(result);
    };
    // Read as it comes, so what waits in memory is one pipe's worth at most
    // beyond the limits.
    const auto keep = [process, state, limits = std::pair(request.outputLimit, request.errorLimit)](Stream stream) {
        const bool output = stream == Stream::output;
        const QByteArray piece = output ? process->readAllStandardOutput() : process->readAllStandardError();
        if (state->overLimit != Stream::none)
            return; // what comes after the end is dropped
        QByteArray &kept = output ? state->output : state->error;
        const qsizetype room = std::max<qsizetype>(0, (output ? limits.first : limits.second) - kept.size());
        kept.append(piece.first(std::min(room, piece.size())));
        if (piece.size() > room) {
            state->overLimit = stream;
            process->kill();
        }
    };
    QObject::connect(process, &QProcess::readyReadStandardOutput, process, [keep] { keep(Stream::output); });
    QObject::connect(process, &QProcess::readyReadStandardError, process, [keep] { keep(Stream::error); });
    QObject::connect(process, &QProcess::finished, process,
                     [complete, keep, state](int code, QProcess::ExitStatus status) {
        keep(Stream::output);
        keep(Stream::error);
        Result result;
        result.started = true;
        result.timedOut = state->timedOut;
        result.overLimit = state->overLimit;
        result.exitedNormally = status == QProcess::NormalExit && !result.timedOut && result.overLimit == Stream::none;
        result.exitCode = code;
        result.standardOutput = std::move(state->output);
        result.standardError = std::move(state->error);
        complete(result);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, complete](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // the finished signal follows and answers
        Result result;
        result.errorString = process->errorString();
        complete(result);
    });
    if (request.timeout.count() > 0) {
        QTimer::singleShot(request.timeout, process, [process, state] {
            state->timedOut = true;
            process->kill();
        });
    }
    process->start();
    if (request.input) {
        process->write(*request.input);
        // The tool reads end-of-file after the input.
        process->closeWriteChannel();
    }
    return process;
}

} // namespace

void run(const Request &request, QObject *context, std::function<void(const Result &)> done)
{
    // Starting a process copies this one's memory map (fork), which holds
    // the caller's thread for milliseconds on a busy machine, dozens of
    // times over when many services stop at once: the tool is started and
    // waited for on a short-lived thread of its own instead.
    // Once the context is gone the tool is ended (and still reaped).
    auto contextGone = std::make_shared<std::atomic<bool>>(false);
    auto watch = std::make_shared<QMetaObject::Connection>();
    auto promise = Background::resultFor<Result>(context, [done = std::move(done), watch](const Result &result) {
        QObject::disconnect(*watch);
        done(result);
    });
    *watch = QObject::connect(context, &QObject::destroyed, [contextGone] { contextGone->store(true); });
    const bool started = Background::startThread([request, promise, contextGone] {
        QEventLoop loop;
        QObject owner;
        Result result;
        bool ended = false;
        const QPointer<QProcess> process = start(request, &owner, [&](const Result &r) {
            result = r;
            ended = true;
            loop.quit();
        });
        QTimer look;
        look.setInterval(contextGoneLookMs);
        QObject::connect(&look, &QTimer::timeout, &owner, [&] {
            if (contextGone->load() && process && process->state() != QProcess::NotRunning)
                process->kill();
        });
        look.start();
        if (!ended) // it may have failed to start at once
            loop.exec();
        promise->start();
        promise->addResult(result);
        promise->finish();
    });
    if (!started) {
        Result result;
        result.errorString = QStringLiteral("no thread to run %1 on").arg(request.program);
        promise->start();
        promise->addResult(result);
        promise->finish();
    }
}

void run(const QString &program, const QStringList &arguments, QObject *context,
         std::function<void(const Result &)> done)
{
    run(Request{program, arguments, std::nullopt, {}}, context, std::move(done));
}

} // namespace ToolProcess
