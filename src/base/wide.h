// UTF-8 <-> wide strings for the Windows calls: UTF-16 where wchar_t has 16 bits (Windows), code points
// where it has 32 (Linux, for the portable parts and their tests).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sf::base {

// The text as a wide string; invalid UTF-8 bytes become U+FFFD.
std::wstring wide(std::string_view utf8);

// The same for a call that takes a NUL-terminated string: none when the text contains a NUL, which such a
// call would silently cut off.
std::optional<std::wstring> wideZ(std::string_view utf8);

// Back to UTF-8; lone surrogates and values that are no code point become U+FFFD.
std::string narrow(std::wstring_view w);

}  // namespace sf::base
