/*
 * Supplies the constant 5 that C() adds to A(); inline lets several sources include the
 * definition.
 */
#pragma once

inline int Down() { return 5; }
