/*
 * Finds the cache folder from the environment and the program's file through /proc.
 */
#include "platform/paths.h"

#include <unistd.h>

#include <cstdlib>

namespace sf::platform {

Result<std::filesystem::path> cacheFolder() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // A relative XDG_CACHE_HOME is passed over in favour of HOME.
  if (xdg && *xdg == '/') return toPath(xdg);
  const char* home = std::getenv("HOME");
  if (!home || !*home) return fail("既没有设置 $XDG_CACHE_HOME 也没有设置 $HOME");
  return toPath(home) / ".cache";
}

std::filesystem::path selfPath() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  // An unreadable link gives an empty path.
  return ec ? std::filesystem::path() : p;
}

}  // namespace sf::platform
