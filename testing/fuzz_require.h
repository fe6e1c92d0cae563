// The fuzz targets' check. A failed requirement prints what failed and aborts, which both
// libFuzzer and the corpus replay report as a crash on the input that caused it.

#pragma once

#include <cstdio>
#include <cstdlib>

namespace lcc::fuzz {

inline void Require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "requirement failed: %s\n", what);
  std::abort();
}

}  // namespace lcc::fuzz
