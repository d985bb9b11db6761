// Print time estimates: what a rendered page leaves for the timeline (a timing source) and the estimate
// the timeline shows (print times). Unknown is -1 in every time, count and weight field.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/documents.h"

namespace sf::timing {

inline constexpr std::int64_t kUnknown = -1;

// One line of work: a queue row or a plan run.
struct timeInput {
  std::string key;           // identifies the line to the caller
  std::int64_t seconds = 0;  // predicted seconds of one plate
  std::int64_t copies = 0;   // how many times it is printed
};

// A line placed in the sequence.
struct timeRun : timeInput {
  std::int64_t before = 0;  // plates printed before this line
  std::int64_t raw = 0;     // predicted print seconds of the plates before it, gaps excluded; -1 unknown
};

// A run of identical batches of a plan.
struct batchSpan {
  std::int64_t size = 1;  // plates in one batch
  std::int64_t repeats = 1;
};

struct printTimes {
  std::map<std::string, timeRun> runs;  // every input line with at least one copy
  std::int64_t total = kUnknown;        // first plate's start to the end of the work, gaps included
  std::int64_t gap = 0;                 // seconds between two consecutive plates
  std::int64_t count = kUnknown;        // plates in all
  double grams = kUnknown;              // filament of all plates; 0 for plans
  bool final = false;                   // a plate change also follows the last plate
  std::optional<std::vector<batchSpan>> batches;  // none when the batches cannot be formed
};

// What a rendered page leaves for the timeline.
struct timingSource {
  std::string page;                      // "library", "queue", "planner" or "plan"
  store::state s;                        // the documents the page was rendered from
  std::optional<nlohmann::json> product;  // the product shown (planner page)
  std::optional<nlohmann::json> plan;     // the plan shown (plan and planner pages)
  std::map<std::string, std::int64_t> seconds;  // per slice plate: slice id, "_", plate number
  std::map<std::string, double> grams;
};

}  // namespace sf::timing
