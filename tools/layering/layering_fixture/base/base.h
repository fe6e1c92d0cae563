/*
 * Declares Base(), which Mid(), Quiet() and main() all add into their own results.
 */
#pragma once

int Base();
