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

bool Background::startThread(std::function<void()> work)
{
    try {
        std::thread(std::move(work)).detach();
        return true;
    } catch (const std::system_error &) {
        return false;
    }
}
