// Production plans: the recommended runs for a target, the cutting of a plan's runs into rack loads
// (batches), the summary the plan page shows and that decides whether a batch may be loaded, and plans
// that would use one printer at the same time.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/error.h"
#include "store/documents.h"

namespace sf::production {

using json = nlohmann::json;

inline constexpr std::int64_t kMaxRunCopies = 100'000'000;
inline constexpr std::int64_t kMaxCapacity = 99;
// The most plates one plan may have (and so the most batches: a batch holds at least one plate). An A1
// plate takes minutes to hours: 100,000 plates of ten minutes each are about two years of one printer,
// nights and days, more than a shop plans in one go; the planner's own fields reach far more (a target of
// 10,000 of a part used 10,000 times, or runs of 100,000,000 copies), which no shop could ever print.
inline constexpr std::int64_t kMaxPlanPlates = 100'000;

// One batch shape: queue rows {"slice", "plate", "copies"} and how many identical batches follow.
struct group {
  std::vector<json> Rows;
  std::int64_t Repeat = 1;
};

// Units still to print per printed component code: target × quantity − `covered` (component code -> units
// at hand; may be null). May be 0 or negative.
std::map<std::string, std::int64_t> neededUnits(const json& product, std::int64_t target, const json& covered);

// Runs {"id": {"slice", "plate"}, "copies"} that make `target` units of the product's printed components
// beyond `covered` (component code -> units at hand; may be null): with the fewest plates, or with `fast`
// the most useful units per second. Never fails; what no plate can make stays uncovered.
Result<json> recommend(const store::state& s, const json& product, std::int64_t target, const json& covered, bool fast);

// The plan's runs cut into rack loads of at most "capacity" plates, one nozzle and one material per slot.
Result<std::vector<group>> groups(const store::state& s, const json& plan);

struct planSummary {
  std::int64_t plates = 0;  // copies of the usable runs
  double seconds = 0;       // printing plus plate changes and waits
  std::int64_t batches = 0;
  bool ready = false;  // every printed component covered, at least one plate, batches formed
  std::string text;    // "code have/needed" per component, joined by U+3000
};
planSummary summary(const store::state& s, const json& plan);

// Titles of the products of other unfinished plans on the same printer whose time windows meet this
// plan's, joined by "、"; empty when none.
std::string overlap(const store::state& s, const json& plan);

}  // namespace sf::production
