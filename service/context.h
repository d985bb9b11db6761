// What the Bambu binding and the printer fleet share: their connection to the service database (the
// accounts' file, so users, bindings and printers go away together), its lock, the service clock and the
// data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/clock.h"

struct sqlite3;

namespace sf::service {

struct serviceContext {
  sqlite3* db = nullptr;
  std::mutex mu;                        // one statement sequence at a time on the connection
  std::function<std::int64_t()> clock;  // Unix seconds; the system clock when empty
  std::filesystem::path dir;
  double speed = 1;  // simulated seconds per second of the service clock

  std::int64_t now() const { return clock ? clock() : platform::unixNow(); }
};

}  // namespace sf::service
