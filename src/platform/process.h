// Starting programs.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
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

// A helper program that lives no longer than its starter: no window, no inherited input or output, ended
// when the object goes. On Windows it runs in a job that ends it when this process ends in any way, a crash
// included; callers also pass their processId() so the helper can watch for that itself.
class child {
 public:
  static Result<std::unique_ptr<child>> start(const std::filesystem::path& program,
                                              const std::vector<std::string>& args);
  ~child();
  child(const child&) = delete;
  child& operator=(const child&) = delete;

  // The exit code once the program has ended (128 + the signal when one ended it); nothing while it runs.
  std::optional<int> exitCode();
  // Ends the program (politely first where the system has a way) and waits until it has gone.
  void stop();

 private:
  child() = default;
  struct impl;
  std::unique_ptr<impl> p_;
};

// This process's identifier.
long processId();

// The command line as UTF-8 (on Windows read from the wide command line, not the ANSI argv).
std::vector<std::string> utf8Args(int argc, char** argv);

}  // namespace sf::platform
