// Print time estimates: what a rendered page leaves for the timeline (a timing source) and the estimate
// the timeline shows (print times). Unknown is -1 in every time, count and weight field.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/documents.h"
#include "store/workspace.h"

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
  std::map<std::string, timeRun> runs;            // every input line with at least one copy
  std::int64_t total = kUnknown;                  // first plate's start to the end of the work, gaps included
  std::int64_t gap = 0;                           // seconds between two consecutive plates
  std::int64_t count = kUnknown;                  // plates in all
  double grams = kUnknown;                        // filament of all plates; 0 for plans
  bool final = false;                             // a plate change also follows the last plate
  std::optional<std::vector<batchSpan>> batches;  // none when the batches cannot be formed
};

// What a rendered page leaves for the timeline.
struct timingSource {
  std::string page;                             // "library", "queue", "planner" or "plan"
  store::state s;                               // the documents the page was rendered from
  std::optional<nlohmann::json> product;        // the product shown (planner page)
  std::optional<nlohmann::json> plan;           // the plan shown (plan and planner pages)
  std::map<std::string, std::int64_t> seconds;  // per slice plate: slice id, "_", plate number
  std::map<std::string, double> grams;
};

// Form values as a post carries them: every name with its values in order. The first value of a name is
// the one read; a missing name reads as empty text.
using formValues = std::map<std::string, std::vector<std::string>>;

// The inputs of the timeline for a rendered page: none for pages other than "library", "queue", "planner"
// and "plan". For the queue and library pages it gathers each queued slice's per-plate seconds and grams,
// from the Catalog entry or, for entries without them, from the stored slice file (the only disk access of
// the whole estimate). The planner and plan pages keep only the page, documents, product and plan.
std::optional<timingSource> timingFor(const store::workspace& ws, std::string_view page, const store::state& s,
                                      const nlohmann::json* product, const nlohmann::json* plan);

// The estimate of the page's work with the values currently on screen (saved or not). Never touches the
// disk; any invalid value gives unknown figures rather than a failure.
printTimes preview(const timingSource& src, const formValues& form);

// The estimate of the planner and plan pages. The plan page's plan: its runs with their plates' seconds
// from the product's candidates, the rack loads from the batching (no gap across a reload), the machine's
// wait + change as the gap. The planner page: the plan its fields describe ("target", "capacity", "wait",
// "change", "final", "useStock", "mode", "copies_" + plate key), made as saving makes it (reservation on a
// copy of the documents, recommended or typed runs) and then dropped; any invalid field gives the unknown
// estimate.
printTimes planPreview(const timingSource& src, const formValues& form);

// Places the lines in order and totals them: gap seconds between two consecutive plates except across batch
// boundaries (batches: none when they cannot be formed; an empty list when the work is not batched), and
// one more gap after the last plate when `final`. `grams` is 0.
printTimes calculateTimes(const std::vector<timeInput>& inputs, std::int64_t gap, bool final,
                          const std::optional<std::vector<batchSpan>>& batches);

// Seconds from the start until copy n (from 1) of the run is finished; -1 unknown. The change after the
// plate itself is not counted.
std::int64_t finish(const printTimes& t, const timeRun& run, std::int64_t n);

// "待估算" for a negative duration; otherwise whole minutes rounded up: "%d 分钟" below an hour, else
// "%d 小时 %d 分钟".
std::string durationText(std::int64_t seconds);

// The local clock time `seconds` after `now` (fraction of a second dropped): "今天", "明天" or the date
// (YYYY-MM-DD), a space and HH:MM. "待估算" for a negative duration.
std::string finishClock(std::chrono::system_clock::time_point now, std::int64_t seconds);

}  // namespace sf::timing
