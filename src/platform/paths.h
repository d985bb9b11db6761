// Paths. A std::filesystem::path is never built from a narrow std::string directly: MinGW would read it in
// the ANSI code page and break Chinese names. These helpers go through UTF-8 (char8_t) explicitly.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace sf::platform {

std::filesystem::path toPath(std::string_view utf8);
std::string fromPath(const std::filesystem::path& p);

// The user's cache folder: the local application data folder on Windows, $XDG_CACHE_HOME or ~/.cache
// elsewhere.
Result<std::filesystem::path> cacheFolder();

// The running program's own file.
std::filesystem::path selfPath();

}  // namespace sf::platform
