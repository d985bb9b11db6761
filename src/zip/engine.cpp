#include "zip/engine.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <limits>

#ifdef SF_HAVE_ISAL
#include <isa-l/crc.h>
#endif

namespace sf::zip {

namespace {
std::atomic<engine> active{defaultEngine()};
}

engine activeEngine() {
  return active.load(std::memory_order_relaxed);
}

bool useEngine(engine e) {
  if (!engineBuilt(e)) return false;
  active.store(e, std::memory_order_relaxed);
  return true;
}

std::string_view engineName(engine e) {
  return e == engine::isal ? "isa-l" : "zlib";
}

std::uint32_t crc32Update(std::uint32_t crc, const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
#ifdef SF_HAVE_ISAL
  // Takes 32-bit lengths.
  while (n > 0) {
    const std::size_t k = std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max() / 2);
    crc = crc32_gzip_refl(crc, b, k);
    b += k;
    n -= k;
  }
  return crc;
#else
  return static_cast<std::uint32_t>(crc32_z(crc, b, n));
#endif
}

}  // namespace sf::zip
