/*
 * Computes A() plus 5 from Down() in the header itself, so each source that calls C() needs A() at
 * link time.
 */
#pragma once

#include "down/down.h"
#include "ring/a/a.h"

inline int C() { return A() + Down(); }
