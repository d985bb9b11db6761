// The estimate of the planner and plan pages: a plan's runs placed in sequence, with no gap across the
// step from one rack load to the next. The planner page estimates the plan its unsaved fields describe,
// made by production::planFromForm as saving makes it (reservation and recommendation included).
#include "doc/values.h"
#include "production/book.h"
#include "production/plan_action.h"
#include "production/plans.h"
#include "production/products.h"
#include "timing/estimate.h"

namespace sf::timing {

namespace {

using json = nlohmann::json;

// The posted fields as production's form reading takes them.
struct postedFields : production::formFields {
  explicit postedFields(const formValues& v) : v(v) {}
  std::string field(std::string_view name) const override {
    auto found = v.find(std::string(name));
    return found == v.end() || found->second.empty() ? std::string() : found->second.front();
  }
  std::vector<std::string> values(std::string_view name) const override {
    auto found = v.find(std::string(name));
    return found == v.end() ? std::vector<std::string>{} : found->second;
  }
  const std::vector<http::filePart>& files(std::string_view) const override {
    static const std::vector<http::filePart> none;
    return none;
  }
  const formValues& v;
};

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

// The plan the planner's fields describe, made as saving makes it and then thrown away; none when a field
// is invalid or no runs can be made.
std::optional<printTimes> ofPlanner(const timingSource& src, const formValues& form) {
  if (!src.product || !src.product->is_object()) return std::nullopt;
  production::planRequest request;
  request.preview = true;
  if (src.plan) request.id = doc::str(doc::at(*src.plan, "id"));
  auto made = production::planFromForm(src.s, *src.product, postedFields(form), request);
  if (!made) return std::nullopt;
  return ofPlan(made->reserved ? *made->reserved : src.s, made->plan);
}

}  // namespace

printTimes planPreview(const timingSource& src, const formValues& form) {
  if (src.page == "plan") return src.plan ? ofPlan(src.s, *src.plan) : printTimes{};
  if (src.page == "planner") return ofPlanner(src, form).value_or(printTimes{});
  return printTimes{};
}

}  // namespace sf::timing
