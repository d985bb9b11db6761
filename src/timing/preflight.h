// The check before a rack is exported: everything that can ruin a night, gathered from the queue as saved.
// Plates, time and finish clock; filament per slot for the whole rack against what the user says is loaded;
// the nozzle; plates against the rack's capacity; queued slices whose stored copy is missing or no longer
// what was imported. Each finding is a problem; those the user may accept also stop a one-click export.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "http/url.h"
#include "store/documents.h"
#include "store/workspace.h"
#include "timing/estimate.h"

namespace sf::timing {

inline constexpr std::int64_t kMaxRackCapacity = 1000;
inline constexpr double kMaxSlotGrams = 100000;

// One AMS slot as the rack uses it.
struct slotUse {
  std::string slot;                // the filament id in the summary ("1", "2", …)
  std::vector<std::string> kinds;  // "PLA #FFFFFF" for each distinct filament asked of the slot
  double grams = 0;                // over every plate of the rack
  std::optional<double> left;      // what the user said the slot still holds
};

struct preflight {
  std::int64_t plates = 0;
  std::int64_t seconds = -1;             // first plate's start to the end; -1 unknown
  std::string finishAt;                  // the finish clock, "待估算" when unknown
  double grams = 0;                      // all filament of the rack
  std::vector<slotUse> slots;            // by slot number
  std::vector<std::string> nozzles;      // distinct nozzle diameters, sorted
  std::optional<std::int64_t> capacity;  // plates the rack holds
  bool capacityFromPlan = false;         // the capacity is the plan machine's, not the queue's option
  std::vector<std::string> missing;      // names of queued slices without a readable stored copy
  std::vector<std::string> changed;      // names of queued slices whose copy differs from the import
  std::vector<std::string> problems;     // one sentence per finding, in the order the page lists them
  // The findings the user may knowingly accept: they stop a one-click export until the check is confirmed
  // (plates over the rack's capacity, a slot short of filament, a changed stored slice). The others (two
  // nozzles, one slot asked for two filaments, a missing stored slice) the export refuses anyway.
  std::vector<std::string> stops;
  bool refused = false;  // some finding is one the export refuses whatever is confirmed
};

// The check of the queue in `s` at `now`. Reads the summary of every distinct queued slice. `estimate`: the
// timing source the page already gathered from the same documents (none: gathered here).
preflight check(const store::workspace& ws, const store::state& s, std::chrono::system_clock::time_point now,
                const timingSource* estimate = nullptr);

// The preflight settings of the queue form ("capacity", "left_<slot>"): checked and stored in `queue`
// ("rackCapacity", "slotGrams"); an empty field forgets its value.
Result<void> storeSettings(nlohmann::json& queue, const http::values& form);

}  // namespace sf::timing
