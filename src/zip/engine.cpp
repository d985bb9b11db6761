/*
 * Holds the process-wide choice of deflate engine in one atomic and computes CRC-32 with whichever
 * library the build has.
 */
#include "zip/engine.h"

#include <zlib.h>

#include <atomic>

#include "zip/isal_calls.h"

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
  return isal::crc32(crc, b, n);
#else
  // crc32_z takes a size_t length, so buffers past 32 bits need no splitting here.
  return static_cast<std::uint32_t>(crc32_z(crc, b, n));
#endif
}

}  // namespace sf::zip
