#include "platform/Background.h"

#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>

bool Background::lowerThisThread()
{
    // On Linux a thread's nice value is its own: the rest of the process
    // keeps its priority.
    return ::setpriority(PRIO_PROCESS, id_t(::gettid()), 19) == 0;
}

void Background::startThread(std::function<void(bool ownThread)> work)
{
    QThreadPool::globalInstance()->start([work = std::move(work)] {
        try {
            std::thread([work] { work(true); }).detach();
        } catch (const std::system_error &) {
            work(false);
        }
    });
}
