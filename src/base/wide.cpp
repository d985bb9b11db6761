/*
 * Converts between UTF-8 and wide strings one code point at a time, using decodeRune and
 * appendRune so that both directions treat malformed input alike.
 */
#include "base/wide.h"

#include "base/utf8.h"

namespace sf::base {

namespace {
constexpr bool kUtf16 = sizeof(wchar_t) == 2;
}

std::wstring wide(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    decoded d = decodeRune(utf8);
    utf8.remove_prefix(d.size);
    char32_t r = d.rune;
    if (kUtf16 && r >= 0x10000) {
      // U+1F600 leaves 0xF600 here; its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
      // give DE00.
      r -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (r >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (r & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(r));
    }
  }
  return out;
}

std::optional<std::wstring> wideZ(std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) return std::nullopt;
  return wide(utf8);
}

std::string narrow(std::wstring_view w) {
  std::string out;
  out.reserve(w.size());
  for (std::size_t i = 0; i < w.size(); ++i) {
    auto r = static_cast<char32_t>(w[i]);
    if (kUtf16) r &= 0xFFFF;
    // Pairs are joined for a 32-bit wchar_t too. When no low half follows, i is not moved, so the
    // next unit is still read by itself.
    if (r >= 0xD800 && r <= 0xDBFF && i + 1 < w.size()) {
      auto next = static_cast<char32_t>(w[i + 1]) & (kUtf16 ? 0xFFFF : 0xFFFFFFFF);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        r = 0x10000 + ((r - 0xD800) << 10) + (next - 0xDC00);
        ++i;
      }
    }
    appendRune(out, r);  // a surrogate left alone, or a value past U+10FFFF, becomes U+FFFD
  }
  return out;
}

}  // namespace sf::base
