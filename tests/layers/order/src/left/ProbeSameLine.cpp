/*
 * A probe that returns right() through the right folder's header.
 */
#include "right/Part.h"

int probe()
{
    return right();
}
