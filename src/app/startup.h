// Start-up: templates, data folder, single instance, the application record, then the window.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "app/app.h"
#include "base/error.h"

namespace sf::app {

// What start-up needs from the outside world; the program passes the real ones, tests their own.
struct startupHooks {
  std::function<Result<void>()> loadScreens;
  std::function<Result<std::filesystem::path>()> cacheFolder;
  std::function<Result<void>(app&)> runDesktop;
  std::function<bool()> focusExisting;
  std::function<void(std::string_view)> alert;
};

// The data folder below a cache folder: cache / "Orvane" / "Swapforge".
std::filesystem::path dataFolderIn(const std::filesystem::path& cache);

// Runs the start-up sequence; returns when the window has closed or start-up failed (after telling the
// user). The result is the process exit code.
int start(const startupHooks& hooks);

}  // namespace sf::app
