/*
 * Declares low(), which returns an int.
 */
#pragma once

int low();
