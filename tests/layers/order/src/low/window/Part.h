/*
 * Declares lowWindow(), which returns an int.
 */
#pragma once

int lowWindow();
