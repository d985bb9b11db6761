// UTF-8 text: validation, decoding and encoding of code points, counting and truncating by characters,
// Unicode simple case folding and simple lower-casing.
//
// Invalid bytes are tolerated, never fatal: the decoder reports each byte that does not start a
// well-formed sequence (stray continuation bytes, overlong forms, surrogates, values past U+10FFFF,
// truncated sequences) as U+FFFD with a length of one byte, so every such byte counts as one character.
// `fold`, `lower` and `truncateRunes` copy invalid bytes through unchanged, so two different malformed
// texts never become equal by folding; `sanitize` is the one function that replaces them with U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sf::base {

inline constexpr char32_t kReplacement = 0xFFFD;

struct decoded {
  char32_t rune;     // the code point, or kReplacement for an invalid byte
  std::size_t size;  // bytes consumed: 1 to 4; 0 only for empty input
  bool valid;        // false when `rune` stands for one invalid byte
};

// Decodes the code point at the start of `s`.
decoded decodeRune(std::string_view s);

// Appends the UTF-8 form of `rune` to `out`; surrogates and values past U+10FFFF append U+FFFD.
void appendRune(std::string& out, char32_t rune);
std::string encodeRune(char32_t rune);

// True when `s` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool isValidUtf8(std::string_view s);

// `s` with every invalid byte replaced by U+FFFD.
std::string sanitize(std::string_view s);

// Number of characters (code points; an invalid byte counts as one).
std::size_t runeCount(std::string_view s);

// The first `n` characters of `s` (all of it when it is shorter); never cuts a sequence in half.
std::string_view truncateRunes(std::string_view s, std::size_t n);

// Simple case folding (CaseFolding.txt statuses C and S) and simple lower-case mapping (UnicodeData.txt)
// of one code point; code points without a mapping map to themselves.
char32_t foldRune(char32_t r);
char32_t lowerRune(char32_t r);

// The same over a whole text.
std::string fold(std::string_view s);
std::string lower(std::string_view s);
// ASCII letters a–z as A–Z, every other byte as it is (colour hex codes, component codes, file kinds).
std::string upperASCII(std::string_view s);
// ASCII letters A–Z as a–z, every other byte as it is (header names, media types, URL schemes).
std::string lowerASCII(std::string_view s);

// Equality ignoring letter case: equal after simple case folding.
bool equalFold(std::string_view a, std::string_view b);

// White space as the Unicode White_Space property has it (ASCII controls \t to \r, space, U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool isSpaceRune(char32_t r);

// The text without leading and trailing white space; invalid bytes are never white space.
std::string_view trimSpace(std::string_view s);

}  // namespace sf::base
