/*
 * Hashes a complete byte string in one call by running a fresh digest through update and hex.
 */
#include "platform/crypto.h"

namespace sf::platform {

std::string md5Hex(std::string_view bytes) {
  digest d(digest::kind::md5);
  d.update(bytes);
  return d.hex();
}

std::string sha256Hex(std::string_view bytes) {
  digest d(digest::kind::sha256);
  d.update(bytes);
  return d.hex();
}

}  // namespace sf::platform
