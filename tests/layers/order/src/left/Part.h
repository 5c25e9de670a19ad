/*
 * Declares left(), which returns an int.
 */
#pragma once

int left();
