/*
 * Reports a broken invariant on standard error, flushing first because abort need not flush
 * streams.
 */
#include "base/error.h"

#include <cstdio>
#include <cstdlib>

namespace sf {

void invariantBroken(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "swapforge: %s:%d: invariant broken: %s; stopping.\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace sf
