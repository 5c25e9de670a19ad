/*
 * A probe that returns top() through a quoted top folder include.
 */
#include "top/Part.h"

int probe()
{
    return top();
}
