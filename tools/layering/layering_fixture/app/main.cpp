/*
 * Exits with the sum of three calls; since Mid() is 2 * Base() + 1 and Loose() is 3, that is 3 *
 * Base() + 4.
 */
#include "mid/mid.h"
#include "base/base.h"
#include "loose/loose.h"
#include "not_in_the_project.h"

#include <vector>

int main() { return Mid() + Base() + Loose(); }
