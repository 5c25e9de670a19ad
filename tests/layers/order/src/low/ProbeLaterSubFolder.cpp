/*
 * A probe that returns lowWindow() through the low/window sub-folder's header.
 */
#include "low/window/Part.h"

int probe()
{
    return lowWindow();
}
