/*
 * Defines low(), which always returns 1.
 */
#include "low/Part.h"

int low()
{
    return 1;
}
