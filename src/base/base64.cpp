/*
 * Converts between bytes and Base64 text through 24-bit groups: three bytes or four 6-bit values.
 * Encoding reads kAlphabet and decoding reads kDecode, the inverse table derived from it, so the
 * two cannot disagree. The decoder gathers values in a quantum and returns either the whole result
 * or an error with a byte position, never partial output.
 */
#include "base/base64.h"

#include <array>
#include <cstdint>

namespace sf::base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte to its 6-bit value, or to -1 outside the alphabet. Stopping at 64 keeps the
// string's terminating NUL invalid.
constexpr std::array<std::int8_t, 256> decodeTable() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return t;
}
constexpr auto kDecode = decodeTable();

// The byte the message names: the bad character, or where a short final quantum starts.
Error corrupt(std::size_t at) {
  return Error{"illegal base64 data at input byte " + std::to_string(at)};
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size(), i = 0;
  for (; i + 3 <= n; i += 3) {
    std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // One byte left gives two characters, the second filled up with four zero bits: "M" (77) gives
  // values 19 and 16, so "TQ==".
  if (n - i == 1) {
    std::uint32_t v = p[i] << 16;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (n - i == 2) {
    std::uint32_t v = (p[i] << 16) | (p[i + 1] << 8);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

Result<std::string> base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t quantum = 0;
  int have = 0;  // characters of the current quantum
  std::size_t i = 0;
  auto skipBreaks = [&] {
    while (i < text.size() && (text[i] == '\r' || text[i] == '\n')) ++i;
  };
  for (;;) {
    skipBreaks();
    if (i == text.size()) break;
    char c = text[i];
    if (c == '=') {
      // Padding completes a quantum of two or three characters, and nothing but line breaks follows it.
      if (have < 2) return fail(corrupt(i));
      ++i;
      if (have == 2) {
        skipBreaks();
        if (i == text.size()) return fail(corrupt(i));
        if (text[i] != '=') return fail(corrupt(i - 1));
        ++i;
      }
      skipBreaks();
      if (i != text.size()) return fail(corrupt(i));
      // Two characters hold 12 bits, of which the low 4 are dropped; three hold 18, so shifts by
      // 10 and 2 yield two bytes. For "TQ==" the quantum is 19 * 64 + 16 = 1232, and 1232 >> 4 is
      // 77.
      out.push_back(static_cast<char>(quantum >> (have == 2 ? 4 : 10)));
      if (have == 3) out.push_back(static_cast<char>(quantum >> 2));
      return out;
    }
    // The cast keeps the index within 0 to 255 where char is signed.
    int v = kDecode[static_cast<unsigned char>(c)];
    if (v < 0) return fail(corrupt(i));
    quantum = (quantum << 6) | static_cast<std::uint32_t>(v);
    ++i;
    if (++have == 4) {
      out.push_back(static_cast<char>(quantum >> 16));
      out.push_back(static_cast<char>(quantum >> 8));
      out.push_back(static_cast<char>(quantum));
      quantum = 0;
      have = 0;
    }
  }
  if (have != 0) return fail(corrupt(text.size() - have));  // names where the short quantum starts
  return out;
}

}  // namespace sf::base
