#include "platform/DescriptorRoom.h"

#include <dirent.h>
#include <sys/resource.h>

namespace {

// Above the newest descriptor this many free numbers make counting
// needless: the kernel hands out the lowest free number, so what is open
// above it is what was opened while lower ones were taken, far fewer.
constexpr long long farFromTheLimit = 256;

// The descriptors open now, not counting the one the count itself opens;
// -1 when they cannot be counted.
long long openDescriptors()
{
    DIR *folder = ::opendir("/proc/self/fd");
    if (!folder)
        return -1;
    long long count = 0;
    while (const dirent *entry = ::readdir(folder)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(folder);
    return count - 1;
}

} // namespace

bool DescriptorRoom::atLeast(int wanted, int newest)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    const long long soft = static_cast<long long>(limit.rlim_cur);
    const long long above = soft - newest - 1;
    if (above < wanted)
        return false;
    if (above >= wanted + farFromTheLimit)
        return true;
    const long long open = openDescriptors();
    return open >= 0 && soft - open >= wanted;
}
