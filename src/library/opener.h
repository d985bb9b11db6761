// Opening generated outputs: with the program the user chose (its path is the whole content of the opener
// file "opening-app.txt" in the data folder) or, when none is chosen, with the system's default program.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace sf::library {

inline constexpr std::string_view kOpenerFile = "opening-app.txt";

// The chosen program's path; "" when none is chosen or the file cannot be read.
std::string openerPath(const std::filesystem::path& dataFolder);
// The chosen program's file name, or "系统默认程序".
std::string openerName(const std::filesystem::path& dataFolder);

// Whether a chosen opening program may be kept and started: an absolute path without NUL (the system call
// would cut it short and start something else) whose extension is ".exe" in any letter case.
bool acceptableOpener(std::string_view path);

// Keeps the user's choice of opening program: an acceptable path, or "" for the system's default program.
// Fails with "请选择应用程序 .exe" for any other path, or with the write's error.
Result<void> chooseOpener(const std::filesystem::path& dataFolder, std::string_view path);

// Opens an archived output (an absolute ".3mf" path): starts the chosen ".exe" with the output path as its
// only argument without waiting for it, or hands the file to the system when no program is chosen.
Result<void> openProduct(const std::filesystem::path& dataFolder, const std::filesystem::path& output);

// Opens an absolute ".3mf" path with the program the system associates with it.
Result<void> openOutput(const std::filesystem::path& path);

}  // namespace sf::library
