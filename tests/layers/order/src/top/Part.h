/*
 * Declares top(), which returns an int.
 */
#pragma once

int top();
