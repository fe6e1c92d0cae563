/*
 * Defines A() as a plain pass-through to B(), so whatever B() returns also reaches C() and
 * ABack().
 */
#include "ring/a/a.h"

#include "ring/b/b.h"

int A() { return B(); }
