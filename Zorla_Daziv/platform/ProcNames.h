#pragma once

// Whether a name under /proc (or under a process's fd folder) is all digits:
// a process id or a descriptor number, not "self", "net" or the like.
inline bool isProcNumber(const char *name)
{
    if (!*name)
        return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9')
            return false;
    return true;
}
