#include "platform/ToolProcess.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <memory>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace ToolProcess {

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
    auto timedOut = std::make_shared<bool>(false);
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
    QObject::connect(process, &QProcess::finished, process,
                     [process, complete, timedOut](int code, QProcess::ExitStatus status) {
        Result result;
        result.started = true;
        result.exitedNormally = status == QProcess::NormalExit && !*timedOut;
        result.timedOut = *timedOut;
        result.exitCode = code;
        result.standardOutput = process->readAllStandardOutput();
        result.standardError = process->readAllStandardError();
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
        QTimer::singleShot(request.timeout, process, [process, timedOut] {
            *timedOut = true;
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
