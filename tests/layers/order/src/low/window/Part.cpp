/*
 * Defines lowWindow() as low() plus top(), including both of their headers.
 */
#include "low/Part.h"
#include "low/window/Part.h"
#include "top/Part.h"

int lowWindow()
{
    return low() + top();
}
