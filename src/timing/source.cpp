// The timing source a page leaves and the estimate of the queue and library pages.
#include <set>

#include "base/numeric.h"
#include "base/utf8.h"
#include "doc/values.h"
#include "gcode/archive.h"
#include "gcode/plate_facts.h"
#include "library/catalog.h"
#include "library/queue.h"
#include "platform/ids.h"
#include "timing/estimate.h"

namespace sf::timing {

namespace {

using json = nlohmann::json;

// Upper limit in seconds for the wait and for the plan's change, each tested on its own, so the
// gap between plates can reach 7200.
constexpr std::int64_t kMaxWait = 3600;
constexpr std::int64_t kMaxRowCopies = 99;

// An empty object counts as no figures, which sends addSlice to the stored copy.
bool hasValues(const json& v) {
  return v.is_object() && !v.empty();
}

// Per-plate seconds and grams of one slice: from its Catalog entry when the import stored them, else read
// from the stored copy (nothing when that cannot be opened).
void addSlice(timingSource& src, const store::workspace& ws, const std::string& slice) {
  const json* entry = library::catalogEntry(src.s, slice);
  if (entry) {
    const json& seconds = doc::at(*entry, "plateSeconds");
    const json& grams = doc::at(*entry, "plateGrams");
    // Both maps must hold values; with only one filled, time and weight are both read from the
    // stored copy instead. Keys join slice and plate, so plate 2 of slice "abc" is "abc_2", the
    // form queuePreview looks up.
    if (hasValues(seconds) && hasValues(grams)) {
      for (const auto& [k, v] : grams.items()) src.grams[slice + "_" + k] = doc::val(v);
      for (const auto& [k, v] : seconds.items()) src.seconds[slice + "_" + k] = doc::num(v);
      return;
    }
  }
  // A copy that cannot be opened adds no keys. queuePreview then reports unknown grams and an
  // unknown total for rows that print this slice.
  auto a = gcode::opened(ws.slice(slice));
  if (!a) return;
  // Each entry pairs a plate number with the index of its element among the config's children.
  for (auto [plate, at] : a->plates) {
    auto facts = gcode::factsOf(a->config.Children[at]);
    auto key = slice + "_" + std::to_string(plate);
    src.grams[key] = facts.grams;
    src.seconds[key] = facts.wholeSeconds();
  }
  a->close();
}

std::string first(const formValues& form, const std::string& name) {
  auto found = form.find(name);
  if (found == form.end() || found->second.empty()) return {};
  return found->second.front();
}

printTimes unknown() {
  return printTimes{};
}

printTimes queuePreview(const timingSource& src, const formValues& form) {
  const json& options = library::queueOptions(src.s.Queue);
  std::int64_t wait = doc::num(doc::at(options, "waitSeconds"));
  bool final = doc::at(options, "finalSwap") == json(true);
  // With "liveOptions" present the form replaces both saved options, so a missing "final" field
  // means no final swap rather than the saved choice.
  if (form.contains("liveOptions")) {
    wait = doc::num(json(first(form, "wait")));
    final = first(form, "final") == "yes";
  }
  if (wait < 0 || wait > kMaxWait) return unknown();
  std::int64_t change = 0;
  if (const json* plan = doc::byID(doc::at(src.s.Book, "plans"), doc::str(library::queuePlanID(src.s.Queue))))
    change = doc::num(doc::at(doc::at(*plan, "machine"), "changeSeconds"));
  // A stored change outside what the plan form accepts is a damaged document, not a duration.
  if (change < 0 || change > kMaxWait) return unknown();

  double grams = 0;
  std::vector<timeInput> inputs;
  const auto rows = doc::rows(library::queueRows(src.s.Queue));
  inputs.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const json& row = *rows[i];
    auto index = std::to_string(i);
    std::int64_t copies = doc::num(doc::at(row, "copies"));
    // Fields are numbered by row position, "qty_0" being the first row. One typed count that is
    // empty or outside 1 to 99 makes the whole preview unknown; saved counts are not held to that
    // range.
    if (auto typed = form.find("qty_" + index); typed != form.end()) {
      auto n = base::integerIn(typed->second.empty() ? std::string_view() : typed->second.front(), 1, kMaxRowCopies);
      if (!n) return unknown();
      copies = *n;
    }
    auto key = doc::str(doc::at(row, "slice")) + "_" + std::to_string(doc::num(doc::at(row, "plate")));
    // A row that prints nothing weighs nothing (a hand-edited negative count must not subtract).
    if (copies >= 1 && grams >= 0) {
      // Once a plate has no weight, grams turns negative and the condition above skips later rows,
      // so a partial sum is never shown. Three copies at 12.5 g add 37.5.
      auto g = src.grams.find(key);
      grams = g == src.grams.end() ? kUnknown : grams + g->second * static_cast<double>(copies);
    }
    auto s = src.seconds.find(key);
    // A missing time goes in as 0, which calculateTimes treats as unknown. Rows with fewer than
    // one copy are passed too and skipped there.
    inputs.push_back({index, s == src.seconds.end() ? 0 : s->second, copies});
  }
  // The batch list is empty rather than absent: an absent one would make totals with gaps and no
  // final swap unknown. Three copies of 600 s with a gap of 60 take 1800 + 120 = 1920 s, or 1980
  // with the final swap.
  auto out = calculateTimes(inputs, wait + change, final, std::vector<batchSpan>{});
  out.grams = grams;
  return out;
}

}  // namespace

std::optional<timingSource> timingFor(const store::workspace& ws, std::string_view page, const store::state& s,
                                      const json* product, const json* plan) {
  if (page != "library" && page != "queue" && page != "planner" && page != "plan") return std::nullopt;
  timingSource src;
  src.page = std::string(page);
  src.s = s;
  if (product) src.product = *product;
  if (plan) src.plan = *plan;
  // These pages are previewed by planPreview, so no queued slice is read for them.
  if (page == "planner" || page == "plan") return src;
  std::set<std::string> seen;
  for (const json* row : doc::rows(library::queueRows(s.Queue))) {
    auto slice = doc::str(doc::at(*row, "slice"));
    // A slice on several rows is read once, since addSlice stores all its plates. An ID that fails
    // the check is not looked up, and its rows find no figures.
    if (!platform::isIdentifier(slice) || !seen.insert(slice).second) continue;
    addSlice(src, ws, slice);
  }
  return src;
}

printTimes preview(const timingSource& src, const formValues& form) {
  if (src.page == "queue" || src.page == "library") return queuePreview(src, form);
  if (src.page == "planner" || src.page == "plan") return planPreview(src, form);
  return unknown();
}

}  // namespace sf::timing
