/*
 * Forwards High() from the base directory, so BaseUp() returns 4.
 */
#include "high/high.h"

int BaseUp() { return High(); }
