#ifdef SF_HAVE_ISAL
#include "zip/isal_calls.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>

// The registers Windows x64 code must keep (the build defines SF_ISAL_KEEP_XMM there); naming them as
// clobbered makes the compiler save and restore them in the wrapper.
#if defined(SF_ISAL_KEEP_XMM) && defined(__x86_64__)
#define SF_KEEP_CALLEE_SAVED_XMM() \
  __asm__ volatile("" ::: "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15")
#else
#define SF_KEEP_CALLEE_SAVED_XMM() (void)0
#endif

namespace sf::zip::isal {

__attribute__((noinline)) int deflateStateless(isal_zstream* z) {
  const int rc = isal_deflate_stateless(z);
  SF_KEEP_CALLEE_SAVED_XMM();
  return rc;
}

__attribute__((noinline)) int deflate(isal_zstream* z) {
  const int rc = isal_deflate(z);
  SF_KEEP_CALLEE_SAVED_XMM();
  return rc;
}

__attribute__((noinline)) int inflate(inflate_state* s) {
  const int rc = isal_inflate(s);
  SF_KEEP_CALLEE_SAVED_XMM();
  return rc;
}

__attribute__((noinline)) std::uint32_t crc32(std::uint32_t crc, const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  // Takes 32-bit lengths.
  while (n > 0) {
    const std::size_t k = std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max() / 2);
    crc = crc32_gzip_refl(crc, b, k);
    b += k;
    n -= k;
  }
  SF_KEEP_CALLEE_SAVED_XMM();
  return crc;
}

}  // namespace sf::zip::isal
#endif
