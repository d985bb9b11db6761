// The simulated fleet: A1-class printers owned by workbench accounts, kept in the service database, each
// with its job clock (service/simulation.h), loaded filaments, display settings and recent events. The
// workbench sees them through "status" and drives them through "printer/control"; admin commands add,
// remove, start, fail and unplug them.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "service/context.h"

namespace sf::service {

inline constexpr std::int64_t kDefaultJobMinutes = 120;

struct newPrinter {
  std::string name;
  std::string model;                             // the maker's model name or product code ("A1", "N2S")
  std::string serial;                            // device id; a new one is made when empty
  std::int64_t jobMinutes = kDefaultJobMinutes;  // simulated printing time of every job
};

// One printer as the admin command lists it.
struct printerLine {
  std::string serial, owner, name, model, state, fileName;
  int progress = 0;
  std::int64_t remaining = 0;
};

// What a workbench command asks of a printer.
struct printerCommand {
  std::string key;        // the printer key: its device id
  std::string action;     // "start", "pause", "resume" or "stop"
  std::string seenState;  // the state the user's page showed; a different current state refuses the command
  std::string file;       // "start": the file on the printer's card
  std::string plate;      // "start": the plate number, 1 when empty
};

// The picture models a printer may be shown with.
const std::vector<std::string>& printerModels();

// The display settings a workbench sends ({"model", "name", "colors" by slot}), checked against the picture
// models and the printer's filament slots.
Result<nlohmann::json> checkedAppearance(std::string_view settings, const nlohmann::json& filaments);

// Failures carry an HTTP status (400, 403, 404, 409, 500) and the Chinese message for the user.
class fleet {
 public:
  explicit fleet(serviceContext& c) : c_(c) {}
  static Result<void> createTables(serviceContext& c);
  // Folds the running jobs' time at `oldSpeed` into their records before the speed changes.
  static Result<void> checkpoint(serviceContext& c, double oldSpeed);

  Result<std::string> add(std::int64_t user, newPrinter wanted);
  // All printers, or those of one user, in the order they were added.
  Result<std::vector<printerLine>> list(std::optional<std::int64_t> user = std::nullopt);
  Result<void> remove(std::string_view serial);

  // The printers of a user as "status" reports them (moved to the current time first).
  Result<nlohmann::json> status(std::int64_t user);
  // Returns the state after the command.
  Result<std::string> control(std::int64_t user, const printerCommand& cmd);
  Result<void> appearance(std::int64_t user, std::string_view key, std::string_view settings);

  // Admin: start a job (`printed` percent of it already done, for demonstrations; a combined file of
  // `plates` plates with `changeSeconds` between two), end a job as failed, unplug or plug in.
  Result<void> start(std::string_view serial, std::string_view file, std::string_view plate, int printed = 0,
                     std::int64_t plates = 1, std::int64_t changeSeconds = 0);
  Result<void> failJob(std::string_view serial);
  Result<void> setOffline(std::string_view serial, bool offline);

 private:
  serviceContext& c_;
};

}  // namespace sf::service
