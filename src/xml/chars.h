// Character-level helpers shared by the reader and the writer: UTF-8 decoding and the XML character classes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sf::xml::detail {

// One decoded UTF-8 sequence; size 0 means the bytes at that position are not valid UTF-8 (bad lead or
// continuation byte, overlong form, surrogate, or beyond U+10FFFF).
struct decoded {
  char32_t code = 0;
  std::size_t size = 0;
};

decoded decodeUtf8(std::string_view s, std::size_t at);
void appendUtf8(std::string& out, char32_t code);

inline bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The characters XML 1.0 allows in a document at all.
inline bool isXmlChar(char32_t c) {
  if (c < 0x20) return c == 0x9 || c == 0xA || c == 0xD;
  if (c < 0xD800) return true;
  if (c < 0xE000) return false;
  if (c < 0xFFFE) return true;
  return c >= 0x10000 && c <= 0x10FFFF;
}

bool isNameStart(char32_t c);
bool isNameChar(char32_t c);

}  // namespace sf::xml::detail
