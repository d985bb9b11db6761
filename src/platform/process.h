// Starting programs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace sf::platform {

// Starts a program with one argument and does not wait for it.
Result<void> startDetached(const std::filesystem::path& program, std::string_view arg);
// Opens a file with the system's default program for it (ShellExecuteW; xdg-open elsewhere).
Result<void> openWithDefault(const std::filesystem::path& file);
// Runs a program with arguments, waits for it and gives its exit code.
Result<int> runAndWait(const std::filesystem::path& program, const std::vector<std::string>& args);

// The command line as UTF-8 (on Windows read from the wide command line, not the ANSI argv).
std::vector<std::string> utf8Args(int argc, char** argv);

}  // namespace sf::platform
