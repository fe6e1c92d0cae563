/*
 * Calls C(), which calls A() in this same directory, so ABack() returns A() + 5.
 */
#include "ring/c/c.h"

int ABack() { return C(); }
