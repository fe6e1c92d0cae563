/*
 * Declares Base() with the same signature as tools/layering/layering_fixture/base/base.h, so
 * callers compile alike against either header.
 */
#pragma once

int Base();
