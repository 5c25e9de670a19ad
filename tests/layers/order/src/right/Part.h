/*
 * Declares right(), which returns an int.
 */
#pragma once

int right();
