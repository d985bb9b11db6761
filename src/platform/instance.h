// One running workbench per data folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace sf::platform {

// "Local\Swapforge-" + SHA-256 of the data folder path's UTF-8 bytes in lower-case hexadecimal.
std::string instanceName(std::string_view dataFolderUtf8);

// Takes the instance lock of the data folder for the rest of the process (a named mutex on Windows, an
// flock'ed file in the folder elsewhere). True when this process is the first holder.
Result<bool> single(const std::filesystem::path& dataFolder);

}  // namespace sf::platform
