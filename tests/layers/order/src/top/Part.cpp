// Both spellings of an include down the order, and calls down it.
#include "left/Part.h"
#include "low/Part.h"
#include "top/Part.h"
#include <right/Part.h>

int top()
{
    return left() + right() + low();
}
