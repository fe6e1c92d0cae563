/*
 * Adds Base() to Quiet(), which already contains Base() once, so Mid() equals 2 * Base() + 1.
 */
#include "mid/mid.h"
#include "quiet/quiet.h"

int Mid() { return Base() + Quiet(); }
