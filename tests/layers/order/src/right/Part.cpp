/*
 * Defines right() as low() plus two.
 */
#include "low/Part.h"
#include "right/Part.h"

int right()
{
    return low() + 2;
}
