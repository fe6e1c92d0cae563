/*
 * Supplies the constant 4 that BaseUp() returns; being inline, it needs no source file to link.
 */
#pragma once

inline int High() { return 4; }
