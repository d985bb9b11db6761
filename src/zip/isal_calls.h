// The ISA-L functions the engines call, made safe to call from C++ on every platform. ISA-L's deflate
// assembly, assembled for Windows, does not keep XMM6 to XMM15, which the Windows x64 convention says a
// function must keep for its caller; the compiler may hold values there across any call (seen: a loop's
// constants lost after an export). These wrappers tell the compiler they clobber those registers, so it
// saves and restores them around the call. Elsewhere the registers are the caller's to save anyway.
#pragma once

#include <cstddef>
#include <cstdint>

struct isal_zstream;
struct inflate_state;

namespace sf::zip::isal {

int deflateStateless(isal_zstream* z);
int deflate(isal_zstream* z);
int inflate(inflate_state* s);
std::uint32_t crc32(std::uint32_t crc, const void* p, std::size_t n);

}  // namespace sf::zip::isal
