// The estimate of the planner and plan pages: a plan's runs placed in sequence, with no gap across the
// step from one rack load to the next. The planner page estimates the plan its unsaved fields describe,
// made the way saving would make it (reservation and recommendation included) and then thrown away.
#include "base/numeric.h"
#include "doc/values.h"
#include "production/book.h"
#include "production/exact.h"
#include "production/plans.h"
#include "production/products.h"
#include "production/stock.h"
#include "timing/estimate.h"

namespace sf::timing {

namespace {

using json = nlohmann::json;

constexpr std::int64_t kMaxTarget = 10000;
constexpr std::int64_t kMaxSeconds = 3600;

std::string first(const formValues& form, const std::string& name) {
  auto found = form.find(name);
  if (found == form.end() || found->second.empty()) return {};
  return found->second.front();
}

std::optional<std::int64_t> whole(const formValues& form, const std::string& name, std::int64_t low,
                                  std::int64_t high) {
  auto v = base::integerIn(first(form, name), low, high);
  if (!v) return std::nullopt;
  return *v;
}

// A plan's runs in order, their rack loads and its machine's gap.
printTimes ofPlan(const store::state& s, const json& plan) {
  const json* product = production::planProduct(s, plan);
  auto candidates = product ? production::candidatesMap(s, *product) : std::map<std::string, production::candidate>{};
  std::vector<timeInput> inputs;
  for (const json* run : doc::rows(doc::at(plan, "runs"))) {
    auto key = production::runKey(*run);
    std::int64_t seconds = 0;
    if (auto c = candidates.find(key); c != candidates.end()) seconds = doc::num(doc::at(c->second.P, "seconds"));
    inputs.push_back({std::move(key), seconds, doc::num(doc::at(*run, "copies"))});
  }
  std::optional<std::vector<batchSpan>> batches;
  if (auto groups = production::groups(s, plan)) {
    batches.emplace();
    for (const auto& g : *groups) {
      std::int64_t size = 0;
      for (const auto& row : g.Rows) size += doc::num(doc::at(row, "copies"));
      batches->push_back({size, g.Repeat});
    }
  }
  const json& machine = doc::at(plan, "machine");
  std::int64_t gap = doc::num(doc::at(machine, "wait")) + doc::num(doc::at(machine, "changeSeconds"));
  return calculateTimes(inputs, gap, doc::at(machine, "finalSwap") == json(true), batches);
}

// The plan the planner's fields describe; none when a field is invalid or no runs can be made.
std::optional<printTimes> ofPlanner(const timingSource& src, const formValues& form) {
  if (!src.product || !src.product->is_object()) return std::nullopt;
  auto target = whole(form, "target", 1, kMaxTarget);
  auto capacity = whole(form, "capacity", 1, production::kMaxCapacity);
  auto wait = whole(form, "wait", 0, kMaxSeconds);
  auto change = whole(form, "change", 0, kMaxSeconds);
  if (!target || !capacity || !wait || !change) return std::nullopt;

  const json& product = *src.product;
  json plan = {
      {"snapshot", product},
      {"target", *target},
      {"machine",
       {{"capacity", *capacity},
        {"wait", *wait},
        {"changeSeconds", *change},
        {"finalSwap", first(form, "final") == "yes"}}},
      {"runs", json::array()},
  };
  if (src.plan) {
    if (const json& id = doc::at(*src.plan, "id"); !id.is_null()) plan["id"] = id;
  }

  // Reserving takes from the stock: it works on a copy of the documents, never on the page's own.
  std::optional<store::state> reserved;
  if (first(form, "useStock") == "yes") {
    reserved = src.s;
    if (!production::reserve(*reserved, plan)) return std::nullopt;
  }
  const store::state& s = reserved ? *reserved : src.s;

  if (first(form, "mode") == "manual") {
    for (const auto& c : production::candidates(s, product)) {
      auto text = first(form, "copies_" + c.key());
      if (text.empty() || text == "0") continue;
      auto copies = base::integerIn(text, 1, production::kMaxRunCopies);
      if (!copies) return std::nullopt;
      plan["runs"].push_back({{"id", {{"slice", c.ID}, {"plate", c.N}}}, {"copies", *copies}});
    }
  } else if (first(form, "mode") == "exact") {
    // The search saving does, with a quarter of its time: the window waits for this estimate.
    auto best =
        production::fewestPlates(s, product, *target, doc::at(plan, "componentReserved"), production::kExactBudget / 4);
    if (!best) return std::nullopt;
    plan["runs"] = std::move(best->runs);
  } else {
    auto runs =
        production::recommend(s, product, *target, doc::at(plan, "componentReserved"), first(form, "mode") == "fast");
    if (!runs) return std::nullopt;
    plan["runs"] = std::move(*runs);
  }
  return ofPlan(s, plan);
}

}  // namespace

printTimes planPreview(const timingSource& src, const formValues& form) {
  if (src.page == "plan") return src.plan ? ofPlan(src.s, *src.plan) : printTimes{};
  if (src.page == "planner") return ofPlanner(src, form).value_or(printTimes{});
  return printTimes{};
}

}  // namespace sf::timing
