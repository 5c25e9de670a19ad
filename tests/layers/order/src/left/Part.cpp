/*
 * Defines left() as low() plus one, using the low folder's header.
 */
#include "left/Part.h"
#include "low/Part.h"

int left()
{
    return low() + 1;
}
