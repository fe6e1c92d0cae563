/*
 * Exits 0 when Quiet() equals QuietCount(), which holds only if Base() returns 0, because Quiet()
 * is Base() + QuietCount().
 */
#include "quiet/quiet.h"
#include "quiet/quiet_internal.h"

int main() { return Quiet() == QuietCount() ? 0 : 1; }
