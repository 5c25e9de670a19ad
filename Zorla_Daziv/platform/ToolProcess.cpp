#include "platform/ToolProcess.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <algorithm>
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

} // namespace

void run(const Request &request, QObject *context, std::function<void(const Result &)> done)
{
    auto *process = new QProcess(context);
    process->setProgram(request.program);
    process->setArguments(request.arguments);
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
    // Runs before the context's children go: the tool is ended quietly and
    // nothing answers into an object that is being destroyed. The process
    // object stays until the tool is reaped, so nothing waits for it here;
    // the application takes it over, so it goes at exit at the latest.
    QObject::connect(context, &QObject::destroyed, process, [process, finish] {
        *finish = true;
        process->setParent(QCoreApplication::instance());
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
            return;
        }
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->kill();
    });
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
}

void run(const QString &program, const QStringList &arguments, QObject *context,
         std::function<void(const Result &)> done)
{
    run(Request{program, arguments, std::nullopt, {}}, context, std::move(done));
}

} // namespace ToolProcess
