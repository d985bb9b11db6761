/*
 * Turns the planner's form fields into a plan document and files it in the book. planFromForm
 * checks the fields in order, can reserve stock on a copy of the documents, and fills the runs by
 * hand, by exact search or by recommendation. savePlan finds the product, has the plan made,
 * applies the plate limit and only then moves the copy and the new plan into the live documents,
 * so an error on the way leaves them as they were.
 */
#include "production/plan_action.h"

#include <algorithm>

#include "base/numeric.h"
#include "base/utf8.h"
#include "doc/json.h"
#include "doc/values.h"
#include "gcode/change.h"
#include "library/queue.h"
#include "platform/clock.h"
#include "platform/ids.h"
#include "production/book.h"
#include "production/exact.h"
#include "production/plans.h"
#include "production/products.h"
#include "production/stock.h"

namespace sf::production {

namespace {

// The printer the plan names: the monitor's name for a known device (which must be an A1), else the
// typed text.
Result<std::string> printerName(std::string_view typed, const std::vector<const json*>& printers) {
  for (const auto* p : printers) {
    if (doc::str(doc::at(*p, "deviceID")) != typed) continue;
    auto model = base::lower(base::trimSpace(doc::str(doc::at(*p, "model"))));
    // A known device that reports no model passes; otherwise the trimmed, lower-cased text must be
    // one of these three.
    if (!model.empty() && model != "a1" && model != "n2s" && model != "bambu lab a1")
      return fail("当前换盘套件仅支持 A1");
    return doc::str(doc::at(*p, "name"));
  }
  return std::string(typed);
}

// Typed-in runs: one per candidate with copies, each plate in the product's colours.
Result<json> manualRuns(const store::state& s, const json& product, const formFields& f) {
  json runs = json::array();
  for (const auto& c : candidates(s, product)) {
    auto text = f.field("copies_" + c.key());
    // Empty and "0" both mean the candidate is not used. They are skipped before integerIn, whose
    // range starts at 1, and before the colour check, so an unused mismatch does not block the
    // plan.
    if (text.empty() || text == "0") continue;
    auto copies = TRY(base::integerIn(text, 1, kMaxRunCopies));
    if (!compatible(c, product)) return fail("切片和组件配色不匹配");
    runs.push_back({{"id", {{"slice", c.ID}, {"plate", c.N}}}, {"copies", copies}});
  }
  return runs;
}

}  // namespace

Result<formPlan> planFromForm(const store::state& docs, const json& product, const formFields& f,
                              const planRequest& r) {
  auto target = TRY(base::integerIn(f.field("target"), 1, kMaxTarget));
  // The snapshot is the plan's own copy of the product; planProduct prefers it, so the plan keeps
  // the assembly it was made for.
  json plan = {{"product", doc::str(doc::at(product, "id"))},
               {"target", target},
               {"snapshot", doc::clone(product)},
               {"runs", json::array()}};
  if (!r.id.empty()) plan["id"] = r.id;
  if (!r.preview) {
    auto date = platform::localDate(f.field("date"));
    if (!date) return fail("时间格式为 年-月-日 时:分");
    std::string typed(base::trimSpace(f.field("printer")));
    if (typed.empty()) return fail("请指定 A1 打印机");
    plan["date"] = *date;
    plan["printer"] = TRY(printerName(typed, r.printers));
    // The typed text is kept beside the name because overlap compares plans by printerID, not by
    // the name shown.
    plan["printerID"] = typed;
    plan["printerModel"] = "A1";
  }
  auto capacity = TRY(base::integerIn(f.field("capacity"), 1, kMaxCapacity));
  auto wait = TRY(base::integerIn(f.field("wait"), 0, kMaxMachineSeconds));
  auto change = TRY(base::integerIn(f.field("change"), 0, kMaxMachineSeconds));
  bool finalSwap = f.field("final") == "yes";
  if (!r.preview) {
    // The result of gcode::change is dropped here: the call is made so that options it rejects
    // stop the save before anything is filed.
    gcode::options kit;
    kit.profile = f.field("profile");
    kit.waitSeconds = wait;
    kit.bedTarget = 0;
    kit.finalSwap = finalSwap;
    TRY(gcode::change(kit));
    plan["machine"]["profile"] = kit.profile;
  }
  plan["machine"]["capacity"] = capacity;
  plan["machine"]["finalSwap"] = finalSwap;
  plan["machine"]["wait"] = wait;
  plan["machine"]["changeSeconds"] = change;

  formPlan out;
  if (f.field("useStock") == "yes") {
    out.reserved = docs;
    TRY(reserve(*out.reserved, plan));
    const auto& reserved = doc::at(plan, "componentReserved");
    plan["initialStock"] = reserved.is_object() ? doc::clone(reserved) : json::object();
  }
  // The runs are chosen against the documents after the reservation, when there is one. This
  // refers into out, so out.reserved must not be moved or reset before the runs are made.
  const store::state& s = out.reserved ? *out.reserved : docs;
  const auto& snapshot = plan["snapshot"];
  if (f.field("mode") == "manual") {
    plan["runs"] = TRY(manualRuns(s, snapshot, f));
  } else if (f.field("mode") == "exact") {
    // The estimate searches a quarter of saving's time: the window waits for it.
    auto best = TRY(
        fewestPlates(s, snapshot, target, doc::at(plan, "initialStock"), r.preview ? kExactBudget / 4 : kExactBudget));
    plan["runs"] = std::move(best.runs);
    plan["exact"] = {{"plates", best.plates}, {"greedyPlates", best.greedyPlates}, {"proven", best.proven}};
  } else {
    plan["runs"] = TRY(recommend(s, snapshot, target, doc::at(plan, "initialStock"), f.field("mode") == "fast"));
  }
  out.plan = std::move(plan);
  return out;
}

Result<std::string> savePlan(store::state& s, std::string_view id, const formFields& f,
                             const std::vector<const json*>& printers) {
  const json* edited = id.empty() ? nullptr : doc::byID(doc::at(s.Book, "plans"), id);
  const json* product = nullptr;
  if (edited) {
    if (!doc::at(*edited, "finishedUnits").is_null() || doc::str(library::queuePlanID(s.Queue)) == id)
      return fail("已完工或已转入队列的计划不能覆盖");
    for (const auto* b : doc::rows(doc::at(s.Book, "batches")))
      if (doc::str(doc::at(*b, "plan")) == id) return fail("计划已有生产批次");
    product = planProduct(s, *edited);
  } else if (!id.empty()) {
    product = doc::byID(doc::at(s.Book, "products"), id);
  }
  if (!product) return fail("请选择产品");

  bool editing = edited != nullptr;  // the pointers go with the documents the reservation replaces
  std::string planID = editing ? std::string(id) : platform::uid();
  auto made = TRY(planFromForm(s, *product, f, {planID, false, printers}));
  json plan = std::move(made.plan);
  // A plan beyond what a shop could ever print is refused here, before any page has to show it.
  std::int64_t plates = 0;
  for (const auto* run : doc::rows(doc::at(plan, "runs"))) {
    // Clamping each run to one above the limit keeps the sum from overflowing, whatever is stored,
    // while a single oversized run still trips the check. Negative copies count as 0.
    plates += std::clamp<std::int64_t>(doc::num(doc::at(*run, "copies")), 0, kMaxPlanPlates + 1);
    if (plates > kMaxPlanPlates)
      return fail("计划超过 " + std::to_string(kMaxPlanPlates) +
                  " 盘，超出一次排产的上限，请减少目标数量或分成几个计划");
  }
  if (const auto& prices = doc::at(s.Book, "prices"); prices.is_object()) plan["priceSnapshot"] = doc::clone(prices);
  // Must come before the plans are read below: the list has to be taken from the documents that
  // replace s, or the assignment would overwrite what the reservation changed.
  if (made.reserved) s = std::move(*made.reserved);

  // An edited plan is taken out and its new form appended under the same id, so it moves to the
  // end of the list.
  json plans = editing ? without(doc::at(s.Book, "plans"), "id", id) : doc::at(s.Book, "plans");
  if (!plans.is_array()) plans = json::array();
  plans.push_back(std::move(plan));
  if (!s.Book.is_object()) s.Book = json::object();
  s.Book["plans"] = std::move(plans);
  return planID;
}

}  // namespace sf::production
