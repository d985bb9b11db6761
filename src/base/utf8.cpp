/*
 * Reads UTF-8 text one character at a time to check, repair, count, cut, trim or change its case.
 * The loops call decodeRune at the current position and advance by the size it returns; that size
 * is at least 1 for non-empty input, which is what makes them end. Case mapping looks the code
 * point up in a table of runs and writes the result with appendRune. No state is kept between
 * calls.
 */
#include "base/utf8.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace sf::base {
namespace {

// Code points that share one offset to their mapped form: first, first + stride and so on, count
// of them. With first 0x100, count 3 and stride 2 the run covers 0x100, 0x102 and 0x104 and skips
// the values between. stride must not be zero, because mapRune divides by it.
struct caseRun {
  char32_t first;
  std::uint16_t count;
  std::uint8_t stride;
  std::int32_t delta;
};

#include "base/unicode_tables.inc"

// The runs must be sorted by first and must not interleave: the binary search finds the last run
// starting at or before r, and only that one is tested.
template <std::size_t N>
char32_t mapRune(const caseRun (&runs)[N], char32_t r) {
  auto it = std::upper_bound(std::begin(runs), std::end(runs), r,
                             [](char32_t v, const caseRun& run) { return v < run.first; });
  if (it == std::begin(runs)) return r;
  const caseRun& run = *std::prev(it);
  char32_t offset = r - run.first;
  if (offset % run.stride != 0 || offset / run.stride >= run.count) return r;
  // Added as signed 64-bit because delta can be negative while char32_t is unsigned.
  return static_cast<char32_t>(static_cast<std::int64_t>(r) + run.delta);
}

bool isContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

template <class Map>
std::string mapText(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(map(c)));  // ASCII maps within ASCII
      s.remove_prefix(1);
      continue;
    }
    decoded d = decodeRune(s);
    if (d.valid) {
      appendRune(out, map(d.rune));
    } else {
      out.push_back(s[0]);  // invalid bytes pass through untouched
    }
    s.remove_prefix(d.size);
  }
  return out;
}

}  // namespace

decoded decodeRune(std::string_view s) {
  if (s.empty()) return {kReplacement, 0, false};
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const decoded bad{kReplacement, 1, false};
  unsigned char c0 = p[0];
  if (c0 < 0x80) return {c0, 1, true};
  std::size_t need;
  char32_t r;
  // Second-byte bounds exclude overlong forms, surrogates and values past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only spell values below 0x80, which take one byte.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    need = 2;
    r = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    need = 3;
    r = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    need = 4;
    r = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return bad;
  }
  // Must come before p[1] is read. A sequence cut off by the end of the text gives up only its
  // first byte, and the caller goes on from the next.
  if (s.size() < need) return bad;
  if (p[1] < lo || p[1] > hi) return bad;
  // Each step shifts in six more bits: E4 B8 AD starts with r = 0x4, then gives 0x138, then
  // 0x4E2D.
  for (std::size_t i = 1; i < need; ++i) {
    if (!isContinuation(p[i])) return bad;
    r = (r << 6) | (p[i] & 0x3F);
  }
  return {r, need, true};
}

void appendRune(std::string& out, char32_t r) {
  if ((r >= 0xD800 && r <= 0xDFFF) || r > 0x10FFFF) r = kReplacement;
  if (r < 0x80) {
    out.push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (r >> 6)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (r >> 12)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (r >> 18)));
    out.push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

std::string encodeRune(char32_t r) {
  std::string out;
  appendRune(out, r);
  return out;
}

bool isValidUtf8(std::string_view s) {
  while (!s.empty()) {
    if (static_cast<unsigned char>(s[0]) < 0x80) {
      s.remove_prefix(1);
      continue;
    }
    decoded d = decodeRune(s);
    if (!d.valid) return false;
    s.remove_prefix(d.size);
  }
  return true;
}

std::string sanitize(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    decoded d = decodeRune(s);
    if (d.valid) {
      out.append(s.substr(0, d.size));
    } else {
      appendRune(out, kReplacement);
    }
    s.remove_prefix(d.size);
  }
  return out;
}

std::size_t runeCount(std::string_view s) {
  std::size_t n = 0;
  while (!s.empty()) {
    s.remove_prefix(static_cast<unsigned char>(s[0]) < 0x80 ? 1 : decodeRune(s).size);
    ++n;
  }
  return n;
}

// The result is a view into the caller's bytes, so it lasts only as long as they do.
std::string_view truncateRunes(std::string_view s, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < n && at < s.size(); ++i) at += decodeRune(s.substr(at)).size;
  return s.substr(0, at);
}

char32_t foldRune(char32_t r) {
  return mapRune(kFoldRuns, r);
}
char32_t lowerRune(char32_t r) {
  return mapRune(kLowerRuns, r);
}

std::string fold(std::string_view s) {
  return mapText(s, foldRune);
}
std::string lower(std::string_view s) {
  return mapText(s, lowerRune);
}

std::string upperASCII(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  // Identical bytes fold identically, so this saves building two folded copies.
  if (a == b) return true;
  return fold(a) == fold(b);
}

bool isSpaceRune(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

namespace {

bool isAsciiSpace(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  while (!s.empty()) {
    auto c = static_cast<unsigned char>(s.front());
    if (c < 0x80) {
      if (!isAsciiSpace(c)) break;
      s.remove_prefix(1);
      continue;
    }
    auto d = decodeRune(s);
    if (!d.valid || !isSpaceRune(d.rune)) break;
    s.remove_prefix(d.size);
  }
  while (!s.empty()) {
    auto c = static_cast<unsigned char>(s.back());
    if (c < 0x80) {
      if (!isAsciiSpace(c)) break;
      s.remove_suffix(1);
      continue;
    }
    bool dropped = false;
    // Non-ASCII white space takes two bytes (C2 85) or three (E3 80 80), so its start is sought
    // that far back. Requiring d.size == k makes the character end exactly where the text does:
    // for E3 80 80, k = 2 meets a stray 80 and fails, then k = 3 matches.
    for (std::size_t k = 2; k <= 3 && k <= s.size(); ++k) {
      auto d = decodeRune(s.substr(s.size() - k));
      if (d.valid && d.size == k && isSpaceRune(d.rune)) {
        s.remove_suffix(k);
        dropped = true;
        break;
      }
    }
    if (!dropped) break;
  }
  return s;
}

}  // namespace sf::base
