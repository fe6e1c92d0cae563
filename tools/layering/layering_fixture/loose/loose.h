/*
 * Supplies the constant 3 to main(), defined wholly in the header, so inline prevents duplicate
 * definitions at link time.
 */
#pragma once

inline int Loose() { return 3; }
