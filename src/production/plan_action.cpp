#include "production/plan_action.h"

#include "base/numeric.h"
#include "base/utf8.h"
#include "doc/json.h"
#include "doc/values.h"
#include "gcode/change.h"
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
    if (text.empty() || text == "0") continue;
    auto copies = TRY(base::integerIn(text, 1, kMaxRunCopies));
    if (!compatible(c, product)) return fail("切片和组件配色不匹配");
    runs.push_back({{"id", {{"slice", c.ID}, {"plate", c.N}}}, {"copies", copies}});
  }
  return runs;
}

}  // namespace

Result<std::string> savePlan(store::state& s, std::string_view id, const formFields& f,
                             const std::vector<const json*>& printers) {
  const json* edited = id.empty() ? nullptr : doc::byID(doc::at(s.Book, "plans"), id);
  const json* product = nullptr;
  if (edited) {
    if (!doc::at(*edited, "finishedUnits").is_null() || doc::str(doc::at(s.Queue, "planID")) == id)
      return fail("已完工或已转入队列的计划不能覆盖");
    for (const auto* b : doc::rows(doc::at(s.Book, "batches")))
      if (doc::str(doc::at(*b, "plan")) == id) return fail("计划已有生产批次");
    product = planProduct(s, *edited);
  } else if (!id.empty()) {
    product = doc::byID(doc::at(s.Book, "products"), id);
  }
  if (!product) return fail("请选择产品");

  auto target = TRY(base::integerIn(f.field("target"), 1, 10000));
  auto date = platform::localDate(f.field("date"));
  if (!date) return fail("时间格式为 年-月-日 时:分");
  std::string typed(base::trimSpace(f.field("printer")));
  if (typed.empty()) return fail("请指定 A1 打印机");
  auto printer = TRY(printerName(typed, printers));
  auto capacity = TRY(base::integerIn(f.field("capacity"), 1, kMaxCapacity));
  auto wait = TRY(base::integerIn(f.field("wait"), 0, 3600));
  auto change = TRY(base::integerIn(f.field("change"), 0, 3600));
  bool finalSwap = f.field("final") == "yes";
  gcode::options kit;
  kit.profile = f.field("profile");
  kit.waitSeconds = wait;
  kit.bedTarget = 0;
  kit.finalSwap = finalSwap;
  TRY(gcode::change(kit));

  std::string planID = edited ? std::string(id) : platform::uid();
  json plan = {
      {"id", planID},
      {"product", doc::str(doc::at(*product, "id"))},
      {"target", target},
      {"date", *date},
      {"printer", printer},
      {"printerID", typed},
      {"printerModel", "A1"},
      {"machine",
       {{"profile", kit.profile},
        {"capacity", capacity},
        {"finalSwap", finalSwap},
        {"wait", wait},
        {"changeSeconds", change}}},
      {"snapshot", doc::clone(*product)},
      {"runs", json::array()},
  };
  if (const auto& prices = doc::at(s.Book, "prices"); prices.is_object()) plan["priceSnapshot"] = doc::clone(prices);

  if (f.field("useStock") == "yes") {
    TRY(reserve(s, plan));
    const auto& reserved = doc::at(plan, "componentReserved");
    plan["initialStock"] = reserved.is_object() ? doc::clone(reserved) : json::object();
  }
  const auto& snapshot = plan["snapshot"];
  if (f.field("mode") == "manual") {
    plan["runs"] = TRY(manualRuns(s, snapshot, f));
  } else if (f.field("mode") == "exact") {
    auto best = TRY(fewestPlates(s, snapshot, target, doc::at(plan, "initialStock")));
    plan["runs"] = std::move(best.runs);
    plan["exact"] = {{"plates", best.plates}, {"greedyPlates", best.greedyPlates}, {"proven", best.proven}};
  } else {
    plan["runs"] = TRY(recommend(s, snapshot, target, doc::at(plan, "initialStock"), f.field("mode") == "fast"));
  }

  json plans = edited ? without(doc::at(s.Book, "plans"), "id", id) : doc::at(s.Book, "plans");
  if (!plans.is_array()) plans = json::array();
  plans.push_back(std::move(plan));
  if (!s.Book.is_object()) s.Book = json::object();
  s.Book["plans"] = std::move(plans);
  return planID;
}

}  // namespace sf::production
