// This machine's own account service, for a workbench that names no shared one: the service program beside
// our own, started on demand as a hidden child on a loopback port the system picks (so two Windows users of
// one PC never meet on a port), with its data in the user's data folder. It ends with the program that
// started it. A child process rather than a thread in the workbench: a fault in the service cannot take the
// workbench down (it is reported and the service started again), the very program that serves a shop and
// runs the admin commands is the one that runs here, and the workbench links no SQLite, libsodium or HTTP
// server.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace sf::account {

// The service's folder in the data folder.
inline constexpr std::string_view kLocalServiceFolder = "account-service";

struct localServiceOptions {
  std::filesystem::path program;  // the service program
  std::filesystem::path folder;   // its data, its port file and its log
  std::chrono::milliseconds startLimit{20'000};
  std::vector<std::string> extraArgs;  // tests: a cheaper password hash
};

// "swapforge-account-service" beside the running program (with the same extension, ".exe" on Windows).
std::filesystem::path localServiceProgram();

class localService {
 public:
  explicit localService(localServiceOptions options);
  ~localService();
  localService(const localService&) = delete;
  localService& operator=(const localService&) = delete;

  // The base URL of the running service; starts it when it does not run (again after it ended). Fails with
  // the reason when it cannot start within the time limit.
  Result<std::string> base();
  // After a request could not reach it: how the service ended, when it did or does within a second (""
  // while it runs).
  std::string explain();
  // Ends the service; the next base() starts it again.
  void stop();

 private:
  struct impl;
  std::unique_ptr<impl> p_;
};

// The client's requests go to one local service, started on demand; stopLocalService() ends it (also at
// program exit). Tests pass their own options.
void useLocalService(localServiceOptions options);
void stopLocalService();

}  // namespace sf::account
