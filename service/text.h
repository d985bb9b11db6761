// Checks of the short texts clients send (printer names, file names): outside input that ends up in the
// database, in answers and in commands to printers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "base/utf8.h"

namespace sf::service {

// Non-empty valid UTF-8 of at most maxRunes characters, without control characters.
inline bool plainText(std::string_view s, std::size_t maxRunes) {
  if (s.empty() || !base::isValidUtf8(s) || base::runeCount(s) > maxRunes) return false;
  return std::none_of(s.begin(), s.end(), [](unsigned char c) { return c < 32 || c == 127; });
}

}  // namespace sf::service
