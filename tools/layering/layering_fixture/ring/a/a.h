/*
 * Declares A() without including anything, which lets the inline C() call it while the dependency
 * on ring/b stays in a.cpp.
 */
#pragma once

int A();
