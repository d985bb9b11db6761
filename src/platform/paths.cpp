/*
 * Converts between UTF-8 strings and paths by copying bytes through char8_t, so neither direction
 * depends on a code page.
 */
#include "platform/paths.h"

namespace sf::platform {

std::filesystem::path toPath(std::string_view utf8) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string fromPath(const std::filesystem::path& p) {
  auto u = p.u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

}  // namespace sf::platform
