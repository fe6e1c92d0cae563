/*
 * Returns QuietCount() directly through the internal header, bypassing Quiet(), so the result is 1
 * without Base() added.
 */
#include "quiet/quiet_internal.h"

int MidPeek() { return QuietCount(); }
