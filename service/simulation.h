// One simulated printer's job clock. A job runs through a fixed preparation (heating, levelling) and then
// prints for the printer's job length; time is simulated seconds, which the fleet derives from the
// service clock times its speed. Nothing here touches the database: the fleet loads a record, moves it
// to "now" and stores it back when it changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sf::service {

// Simulated seconds between starting a job and printing its first layer.
inline constexpr double kPrepareSeconds = 300;

struct simPrinter {
  std::string state = "IDLE";   // IDLE, PREPARE, RUNNING, PAUSE, FINISH or FAILED
  double elapsed = 0;           // simulated seconds into the job (preparation included) as of `mark`
  std::int64_t mark = 0;        // service clock (Unix seconds) of `elapsed`
  std::int64_t jobSeconds = 0;  // simulated printing time of a job
};

// A change the clock caused on its own: the job finished at `at` (service clock).
struct simFinished {
  std::int64_t at = 0;
};

// Moves the record to `now` at `speed` simulated seconds per second: a running job advances, passes from
// preparation to printing and finishes at its end. Paused, idle and ended jobs only move their mark.
std::optional<simFinished> advance(simPrinter& p, std::int64_t now, double speed);

// Percent printed (whole, 0 to 100) and simulated minutes of printing left, for the record's state.
int progressOf(const simPrinter& p);
std::int64_t remainingMinutesOf(const simPrinter& p);

// Whether the state has a job that can be paused, resumed or stopped.
bool jobActive(std::string_view state);

}  // namespace sf::service
