#include "platform/ToolProcess.h"

#include "platform/Background.h"
#include "platform/ChildProcess.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <memory>
#include <utility>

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

// Starts the tool as a child of `owner`, on its thread (posix_spawn: the
// program's memory map is not copied); `done` once with the result, on
// that thread. Null when it could not be started (`done` has the reason).
ChildProcess *start(const Request &request, QObject *owner, std::function<void(const Result &)> done)
{
    auto *process = new ChildProcess(owner);
    ChildProcess::Options options;
    options.program = request.program;
    options.arguments = request.arguments;
    options.output = ChildProcess::Output::separate;
    options.inputPipe = request.input.has_value();
    options.ownGroup = false;
    if (!process->start(options)) {
        Result result;
        result.errorString = process->errorString();
        delete process;
        done(result);
        return nullptr;
    }
    auto state = std::make_shared<Kept>();
    // Read as it comes, so what waits in memory is one pipe's worth at most
    // beyond the limits.
    const auto keep = [process, state, limits = std::pair(request.outputLimit, request.errorLimit)](
                          Stream stream, const QByteArray &piece) {
        if (state->overLimit != Stream::none)
            return; // what comes after the end is dropped
        const bool output = stream == Stream::output;
        QByteArray &kept = output ? state->output : state->error;
        const qsizetype room = std::max<qsizetype>(0, (output ? limits.first : limits.second) - kept.size());
        kept.append(piece.first(std::min(room, piece.size())));
        if (piece.size() > room) {
            state->overLimit = stream;
            process->signalProcess(SIGKILL);
        }
    };
    QObject::connect(process, &ChildProcess::outputReady, process,
                     [keep](const QByteArray &piece) { keep(Stream::output, piece); });
    QObject::connect(process, &ChildProcess::errorReady, process,
                     [keep](const QByteArray &piece) { keep(Stream::error, piece); });
    QObject::connect(process, &ChildProcess::finished, process, [process, done, state](int status) {
        // What it wrote before its end, without waiting for whatever it
        // left running to close the pipes.
        process->readRemaining();
        Result result;
        result.started = true;
        result.timedOut = state->timedOut;
        result.overLimit = state->overLimit;
        result.exitedNormally = !process->endedBySignal() && !result.timedOut && result.overLimit == Stream::none;
        result.exitCode = status;
        result.standardOutput = std::move(state->output);
        result.standardError = std::move(state->error);
        process->deleteLater();
        done(result);
    });
    if (request.timeout.count() > 0) {
        QTimer::singleShot(request.timeout, process, [process, state] {
            state->timedOut = true;
            process->signalProcess(SIGKILL);
        });
    }
    if (request.input) {
        process->write(*request.input);
        // The tool reads end-of-file after the input.
        process->endInput();
    }
    return process;
}

} // namespace

void run(const Request &request, QObject *context, std::function<void(const Result &)> done)
{
    // Starting a process waits until it runs its program, which on a busy
    // machine waits for a core, dozens of times over when many services
    // stop at once: the tool is started and waited for on a short-lived
    // thread of its own instead.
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
        const QPointer<ChildProcess> process = start(request, &owner, [&](const Result &r) {
            result = r;
            ended = true;
            loop.quit();
        });
        QTimer look;
        look.setInterval(contextGoneLookMs);
        QObject::connect(&look, &QTimer::timeout, &owner, [&] {
            if (contextGone->load() && process)
                process->signalProcess(SIGKILL);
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
