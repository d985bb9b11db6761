/*
 * Makes random identifiers and checks the form of given ones; the check accepts any hexadecimal
 * digits and does not look at the version bits.
 */
#include "platform/ids.h"

#include <cstdio>
#include <cstdlib>

#include "platform/crypto.h"

namespace sf::platform {

std::string uid() {
  unsigned char b[16];
  if (!platform::randomBytes(b, sizeof b)) {
    std::fputs("swapforge: the system random source failed; stopping.\n", stderr);
    std::abort();
  }
  // The version goes into the high half of byte 6: 0xAB becomes 0x4B.
  b[6] = (b[6] & 0x0F) | 0x40;
  // The top two bits become 10, so this digit is 8, 9, A or B.
  b[8] = (b[8] & 0x3F) | 0x80;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Hyphens before these bytes land at text positions 8, 13, 18 and 23, where isIdentifier
    // expects them.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

bool isIdentifier(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

}  // namespace sf::platform
