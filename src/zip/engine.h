// The deflate implementation behind the export and the reading of archives. ISA-L's igzip when the build
// found it (several times faster than zlib at the fastest level, and about twice as fast to inflate), zlib
// otherwise; both write and read plain deflate, so either reads what the other wrote. The choice is made
// when the program is built: `defaultEngine`. Tests and the benchmark may name one explicitly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sf::zip {

enum class engine { zlib, isal };

constexpr bool engineBuilt(engine e) {
#ifdef SF_HAVE_ISAL
  (void)e;
  return true;
#else
  return e == engine::zlib;
#endif
}

constexpr engine defaultEngine() {
  return engineBuilt(engine::isal) ? engine::isal : engine::zlib;
}

// The engine every reader, deflater and inflater uses unless told otherwise: the build's default. Tests and
// the export benchmark switch it to run the same work through both engines; switching while archive work
// runs on another thread is not allowed. An engine the build lacks is not taken (returns false).
engine activeEngine();
bool useEngine(engine e);

// "zlib" or "isa-l".
std::string_view engineName(engine e);

// CRC-32 (the zip and gzip one) of n more bytes after `crc`; the fastest code the build has.
std::uint32_t crc32Update(std::uint32_t crc, const void* p, std::size_t n);

}  // namespace sf::zip
