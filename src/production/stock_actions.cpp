/*
 * Turns submitted form fields into changes of the documents in memory. Each action checks what it
 * was given first and edits Queue or Book afterwards, or passes the parsed values on to reserve,
 * accept or finish. loadPlan and retryBatch replace the queue and link it to a plan, acceptBatch
 * records the good plates, and finishPlan closes the plan, after which it can no longer be loaded,
 * retried or removed.
 */
#include "production/stock_actions.h"

#include <optional>
#include <string>
#include <vector>

#include "base/numeric.h"
#include "base/utf8.h"
#include "doc/json.h"
#include "doc/values.h"
#include "library/queue.h"
#include "production/plans.h"
#include "production/products.h"
#include "production/stock.h"

namespace sf::production {

namespace {

// The mere presence of "finishedUnits" marks a finished plan, whatever number it holds; finish
// writes it.
bool finished(const json& plan) {
  return !doc::at(plan, "finishedUnits").is_null();
}

// Replacing a queue that holds rows needs the user's word.
Result<void> replacing(const store::state& s, const formFields& f) {
  if (!doc::rows(library::queueRows(s.Queue)).empty() && !f.confirmed()) return fail("请确认替换当前队列");
  return {};
}

// Book is null when the file had none, so it becomes an object before anything is written into it.
json& book(store::state& s) {
  if (!s.Book.is_object()) s.Book = json::object();
  return s.Book;
}

// Stock or price key as typed, without surrounding white space.
Result<std::string> typedKey(const formFields& f) {
  std::string key(base::trimSpace(f.field("sku")));
  if (key.empty()) return fail("请输入库存编号或耗材价格键");
  return key;
}

// An empty price field keeps the old price instead of setting zero, so setStock can change a
// quantity alone. The text is parsed before "prices" is touched, so a bad amount changes nothing
// here.
Result<void> storePrice(store::state& s, const std::string& key, const formFields& f) {
  auto text = f.field("unitprice");
  if (text.empty()) return {};
  auto price = TRY(base::amount(text));
  auto& prices = book(s)["prices"];
  if (!prices.is_object()) prices = json::object();
  prices[key] = price;
  return {};
}

}  // namespace

Result<void> loadPlan(store::state& s, const json* plan, const formFields& f) {
  TRY(replacing(s, f));
  if (!plan || finished(*plan)) return fail("计划不可转入");
  if (!summary(s, *plan).ready) return fail("打印组件、喷嘴或配色尚未齐全");
  auto n = TRY(base::integerIn(f.field("batch"), 1, kMaxRunCopies));
  auto cut = TRY(groups(s, *plan));
  const group* chosen = nullptr;
  // Finds the group that batch n falls into by counting the repeats down. With groups repeating 3
  // and 2 times, batch 4 passes the first (4 - 3 = 1) and lands in the second; batch 6 runs past
  // both and leaves chosen null. n itself stays unchanged because the link needs it below.
  for (auto m = n; const auto& g : cut) {
    if (g.Repeat >= m) {
      chosen = &g;
      break;
    }
    m -= g.Repeat;
  }
  if (!chosen) return fail("批次号超出范围");
  const auto& machine = doc::at(*plan, "machine");
  json options = {{"profile", doc::at(machine, "profile")},
                  {"finalSwap", doc::at(machine, "finalSwap")},
                  {"waitSeconds", doc::at(machine, "wait")}};
  // The options are built anew from the plan's machine, so this setting of the current queue would
  // be lost if it were not carried over.
  if (const auto& skip = doc::at(library::queueOptions(s.Queue), "skipHeadDetection"); !skip.is_null())
    options["skipHeadDetection"] = skip;
  // The form counts batches from 1, the link from 0: batch 4 is linked as 3.
  library::replaceQueue(s.Queue, chosen->Rows, std::move(options),
                        library::planLink{doc::at(*plan, "id"), doc::at(*plan, "printer"), n - 1});
  return {};
}

Result<void> retryBatch(store::state& s, const json* batch, const formFields& f) {
  TRY(replacing(s, f));
  if (!batch || doc::at(*batch, "state") != kAccepted) return fail("请先验收批次");
  const json* plan = nullptr;
  // A batch without a plan id, or whose plan is not found, can still be retried; its rows are then
  // queued without a link.
  if (auto id = doc::str(doc::at(*batch, "plan")); !id.empty()) plan = doc::byID(doc::at(s.Book, "plans"), id);
  if (plan && finished(*plan)) return fail("计划已完工");
  json rows = json::array();
  std::size_t i = 0;
  const auto& accepted = doc::at(*batch, "accepted");
  for (const auto* row : doc::rows(doc::at(*batch, "rows"))) {
    // "accepted" is keyed by row position written as text, so i must advance for rows that are
    // skipped below as well. A row of 5 copies with 3 accepted is queued again with 2.
    auto remaining = doc::num(doc::at(*row, "copies")) - doc::num(doc::at(accepted, std::to_string(i++)));
    if (remaining <= 0) continue;
    // The lower count goes into a copy, so the batch keeps the number of copies it was printed
    // with.
    json again = doc::clone(*row);
    again["copies"] = remaining;
    rows.push_back(std::move(again));
  }
  if (rows.empty()) return fail("没有需要补打的打印盘");
  const auto& options = doc::at(*batch, "options");
  std::optional<library::planLink> link;
  if (plan) link = library::planLink{doc::at(*plan, "id"), doc::at(*plan, "printer"), doc::at(*batch, "index")};
  // The reprint uses the options recorded with the batch, and those of the current queue only when
  // the batch has none.
  library::replaceQueue(s.Queue, std::move(rows), options.is_null() ? library::queueOptions(s.Queue) : options, link);
  return {};
}

Result<void> removePlan(store::state& s, const json* plan, const formFields& f) {
  if (!plan || !f.confirmed() || finished(*plan)) return fail("请选择可删除计划并确认");
  auto id = doc::str(doc::at(*plan, "id"));
  // Batches and the queue refer to a plan by its id, so a plan still named by either must stay.
  for (const auto* b : doc::rows(doc::at(s.Book, "batches")))
    if (doc::str(doc::at(*b, "plan")) == id) return fail("计划已有关联批次");
  if (doc::str(library::queuePlanID(s.Queue)) == id) return fail("当前队列关联了此计划");
  auto rest = without(doc::at(s.Book, "plans"), "id", id);
  book(s)["plans"] = std::move(rest);
  return {};
}

Result<void> reservePlan(store::state& s, json* plan) {
  if (!plan) return fail("请选择未完工计划");
  return reserve(s, *plan);
}

Result<void> acceptBatch(store::state& s, json* batch, const formFields& f) {
  if (!batch) return fail("找不到批次");
  std::vector<std::int64_t> good;
  std::size_t i = 0;
  // good must hold one count per row in row order, because accept matches them by index. A row of
  // 5 copies takes 0 to 5, and one bad field stops the action before accept changes anything.
  for (const auto* row : doc::rows(doc::at(*batch, "rows")))
    good.push_back(
        TRY(base::integerIn(f.field("accepted_" + std::to_string(i++)), 0, doc::num(doc::at(*row, "copies")))));
  return accept(s, batch, good);
}

Result<void> finishPlan(store::state& s, json* plan, const formFields& f) {
  if (!f.confirmed()) return fail("请确认本次完工和库存扣减");
  // Zero units are refused because finish records a cost per unit.
  auto units = TRY(base::integerIn(f.field("units"), 1, 10000));
  auto cost = TRY(base::amount(f.field("cost")));
  return finish(s, plan, units, cost);
}

Result<void> setStock(store::state& s, const formFields& f) {
  auto key = TRY(typedKey(f));
  auto quantity = TRY(base::integerIn(f.field("quantity"), 0, kMaxStock));
  // The empty id counts the holdings of all unfinished plans. With 8 units reserved, 7 is refused
  // and 8 is accepted.
  if (quantity < reserved(s, key, "")) return fail("数量低于已预留库存");
  auto& stock = book(s)["stock"];
  if (!stock.is_object()) stock = json::object();
  stock[key] = quantity;
  // Part prices share one map with the other price keys, and the prefix keeps them apart. This
  // runs after the quantity is set, so a bad price fails with the stock already changed in memory;
  // the caller must not save then.
  return storePrice(s, "配件/" + key, f);
}

Result<void> setPrice(store::state& s, const formFields& f) {
  auto key = TRY(typedKey(f));
  return storePrice(s, key, f);
}

}  // namespace sf::production
