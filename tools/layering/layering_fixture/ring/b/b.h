#pragma once

inline int B() { return 6; }
