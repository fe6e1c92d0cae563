#pragma once

#include "quiet/quiet_internal.h"
