// One simulated printer's job clock. A job runs through a fixed preparation (heating, levelling) and then
// prints its plates, each for the printer's job length, with a plate change between two plates (a combined
// rack file); like a real printer it reports the progress and the minutes left of the plate it is on. time is simulated
// seconds, which the fleet derives from the service clock times its speed. Nothing here touches the database: the fleet
// loads a record, moves it to "now" and stores it back when it changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sf::service {

// Simulated seconds between starting a job and printing its first layer.
inline constexpr double kPrepareSeconds = 300;

struct simPrinter {
  std::string state = "IDLE";      // IDLE, PREPARE, RUNNING, PAUSE, FINISH or FAILED
  double elapsed = 0;              // simulated seconds into the job (preparation included) as of `mark`
  std::int64_t mark = 0;           // service clock (Unix seconds) of `elapsed`
  std::int64_t jobSeconds = 0;     // simulated printing time of one plate
  std::int64_t plates = 1;         // plates of the job's file
  std::int64_t changeSeconds = 0;  // simulated seconds of one plate change between two plates
};

// Simulated seconds from the start of the job to its end.
double jobEnd(const simPrinter& p);

// The plate the job is on (from 1; the next plate during a change), 0 before printing starts.
std::int64_t plateOf(const simPrinter& p);

// A change the clock caused on its own: the job finished at `at` (service clock).
struct simFinished {
  std::int64_t at = 0;
};

// Moves the record to `now` at `speed` simulated seconds per second: a running job advances, passes from
// preparation to printing and finishes at its end. Paused, idle and ended jobs only move their mark.
std::optional<simFinished> advance(simPrinter& p, std::int64_t now, double speed);

// Percent of the current plate printed (whole, 0 to 100; 0 during a change) and simulated minutes of that
// plate left, for the record's state.
int progressOf(const simPrinter& p);
std::int64_t remainingMinutesOf(const simPrinter& p);

// Whether the state has a job that can be paused, resumed or stopped.
bool jobActive(std::string_view state);

}  // namespace sf::service
