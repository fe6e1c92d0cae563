/*
 * Builds Quiet() from Base() plus the internal count of 1; changing that count also shifts Mid(),
 * MidPeek() and main().
 */
#include "quiet/quiet.h"

#include "base/base.h"
#include "quiet/quiet_internal.h"

int QuietCount() { return 1; }
int Quiet() { return Base() + QuietCount(); }
