#include "quiet/quiet.h"

#include "base/base.h"

int Quiet() { return Base(); }
