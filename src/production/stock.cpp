/*
 * Moves component units between the stock in the book and the claims of the plans. reserve lets an
 * unfinished plan claim free stock, accept adds the good output of a batch and claims what its
 * plan still lacks, and finish takes the used units out of stock. A claim is kept in the plan
 * twice, by stock key in "reserved" and by component code in "componentReserved", and both must
 * grow by the same amount. Setting "finishedUnits" releases the claims, since reserved then skips
 * the plan.
 */
#include "production/stock.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

#include "base/utf8.h"
#include "doc/values.h"
#include "production/book.h"
#include "production/products.h"

namespace sf::production {

namespace {

// The object member `key` of `parent`, made an empty object when missing or not an object.
json& objectAt(json& parent, const std::string& key) {
  if (!parent.is_object()) parent = json::object();
  auto& member = parent[key];
  if (!member.is_object()) member = json::object();
  return member;
}

// a × b, held at the 64-bit limits instead of overflowing (stored numbers are not trusted).
std::int64_t times(std::int64_t a, std::int64_t b) {
  // The builtin reports overflow without undefined behaviour. Factors of unlike sign overflow
  // towards the minimum, the others towards the maximum.
  std::int64_t out = 0;
  if (__builtin_mul_overflow(a, b, &out))
    return (a < 0) != (b < 0) ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return out;
}

std::int64_t sum(std::int64_t a, std::int64_t b) {
  // An addition can only overflow when both terms have the same sign, so the sign of b picks the
  // limit.
  std::int64_t out = 0;
  if (__builtin_add_overflow(a, b, &out))
    return b < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return out;
}

bool finished(const json& plan) {
  return !doc::at(plan, "finishedUnits").is_null();
}

// target × the component's quantity: the units of the component the plan needs in all.
std::int64_t wanted(const json& plan, const json& component) {
  return times(doc::num(doc::at(plan, "target")), doc::num(doc::at(component, "quantity")));
}

// The plan a batch was printed for, or nullptr.
json* batchPlan(store::state& s, const json& batch) {
  auto id = doc::str(doc::at(batch, "plan"));
  if (id.empty()) return nullptr;
  auto* plans = doc::find(s.Book, "plans");
  return plans ? doc::byID(*plans, id) : nullptr;
}

}  // namespace

std::int64_t reserved(const store::state& s, std::string_view key, std::string_view planID) {
  std::int64_t held = 0;
  for (const auto* plan : doc::rows(doc::at(s.Book, "plans"))) {
    if (finished(*plan)) continue;
    // An empty planID leaves no plan out. reserve passes its own id and subtracts its own claim
    // separately.
    if (!planID.empty() && doc::str(doc::at(*plan, "id")) == planID) continue;
    held = sum(held, doc::num(doc::at(doc::at(*plan, "reserved"), key)));
  }
  return held;
}

Result<void> reserve(store::state& s, json& plan) {
  if (!plan.is_object() || finished(plan)) return fail("请选择未完工计划");
  const auto* found = planProduct(s, plan);
  // The product may live in the plan itself (its snapshot), which the writes below could move.
  json product = found ? *found : json::object();
  auto planID = doc::str(doc::at(plan, "id"));
  // Both references stay valid while other members are added below, because an nlohmann::json
  // object is a std::map, whose nodes do not move.
  auto& held = objectAt(plan, "reserved");
  auto& covered = objectAt(plan, "componentReserved");
  for (const auto* c : doc::rows(doc::at(product, "assembly"))) {
    auto code = doc::str(doc::at(*c, "code"));
    auto key = sku(product, *c);
    // Example: target 10 × quantity 2 is 20, and 5 are covered, so 15 are lacking. With 30 in
    // stock, 12 claimed by other plans and 5 by this one, 13 are free and are taken. Covered
    // becomes 18, and a second call finds nothing free until the stock or the claims change.
    auto still = wanted(plan, *c) - doc::num(doc::at(covered, code));
    auto free =
        doc::num(doc::at(doc::at(s.Book, "stock"), key)) - reserved(s, key, planID) - doc::num(doc::at(held, key));
    auto take = std::min(still, free);
    if (take <= 0) continue;
    covered[code] = doc::num(doc::at(covered, code)) + take;
    // Written back at once, so a later component with the same stock key cannot claim the same
    // units.
    held[key] = doc::num(doc::at(held, key)) + take;
    if (doc::at(*c, "external") == true) objectAt(plan, "externalReady")[code] = covered[code];
  }
  return {};
}

Result<void> accept(store::state& s, json* batch, const std::vector<std::int64_t>& good) {
  // Accepting a batch twice would add its output to the stock twice.
  if (!batch || doc::at(*batch, "state") == kAccepted) return fail("该批次已经验收或不存在");
  json* plan = batchPlan(s, *batch);
  if (plan && finished(*plan)) return fail("计划已完工");
  json product = json::object();
  std::map<std::string, candidate> plates;
  if (plan) {
    if (const auto* p = planProduct(s, *plan)) product = *p;
    plates = candidatesMap(s, product);
  }
  json accepted = json::object();
  std::size_t i = 0;
  for (const auto* row : doc::rows(doc::at(*batch, "rows"))) {
    auto index = i++;
    // A row without a count is refused and 0 is valid; counts beyond the last row are ignored.
    if (index >= good.size() || good[index] < 0 || good[index] > doc::num(doc::at(*row, "copies")))
      return fail("请逐项填写合格盘数");
    auto g = good[index];
    accepted[std::to_string(index)] = g;
    // A batch without a plan only records its counts and changes no stock.
    if (!plan) continue;
    auto it = plates.find(doc::str(doc::at(*row, "slice")) + "_" + std::to_string(doc::num(doc::at(*row, "plate"))));
    // Slices deleted from the library are not in the map, so a plan's batch printed from one
    // cannot be accepted.
    if (it == plates.end()) return fail("计划切片关联不完整");
    for (const auto* output : doc::rows(doc::at(it->second.P, "output"))) {
      auto code = doc::str(doc::at(*output, "code"));
      const auto* c = component(product, code);
      if (!c) return fail("缺少组件");
      auto key = sku(product, *c);
      auto made = times(doc::num(doc::at(*output, "quantity")), g);
      auto& stock = objectAt(s.Book, "stock");
      auto after = sum(doc::num(doc::at(stock, key)), made);
      if (after > kMaxStock) return fail("库存数量超出范围");
      stock[key] = after;
      auto& covered = objectAt(*plan, "componentReserved");
      // All good output goes to stock, but the plan claims only what it lacks. Example: 4 good
      // plates of 3 units make 12; with 20 wanted and 14 covered, 6 are claimed and 6 stay free.
      // The bound of 0 keeps a plan covered beyond its need from giving units back.
      auto add = std::min(made, std::max<std::int64_t>(wanted(*plan, *c) - doc::num(doc::at(covered, code)), 0));
      auto& held = objectAt(*plan, "reserved");
      held[key] = doc::num(doc::at(held, key)) + add;
      covered[code] = doc::num(doc::at(covered, code)) + add;
    }
  }
  (*batch)["accepted"] = std::move(accepted);
  (*batch)["state"] = kAccepted;
  return {};
}

Result<void> finish(store::state& s, json* plan, std::int64_t units, double cost) {
  if (!plan || finished(*plan) || units <= 0 || units > doc::num(doc::at(*plan, "target")))
    return fail("计划或合格数量无效");
  const auto* found = planProduct(s, *plan);
  json product = found ? *found : json::object();
  auto& stock = objectAt(s.Book, "stock");
  for (const auto* c : doc::rows(doc::at(product, "assembly"))) {
    auto code = doc::str(doc::at(*c, "code"));
    auto key = sku(product, *c);
    auto need = times(doc::num(doc::at(*c, "quantity")), units);
    // Stock alone is not enough, as other plans may have claimed it; the plan's own claim must
    // cover the need too.
    if (doc::num(doc::at(doc::at(*plan, "componentReserved"), code)) < need || doc::num(doc::at(stock, key)) < need)
      return fail("组件 " + code + " 尚未到位");
    stock[key] = doc::num(doc::at(stock, key)) - need;
    if (doc::at(*c, "external") != true) continue;
    auto priceKey = "配件/" + key;
    // A price missing from the plan's snapshot is looked up in the book, unlike in batchCost.
    const json* price = &doc::at(doc::at(*plan, "priceSnapshot"), priceKey);
    if (price->is_null()) price = &doc::at(doc::at(s.Book, "prices"), priceKey);
    if (price->is_null()) return fail("缺少配件单价：" + key);
    // Example: 10 units with 2 bought parts each need 20; at 0.5 apiece they add 10. With 40
    // passed in, the unit cost is 50 / 10 = 5.
    cost += doc::val(*price) * static_cast<double>(need);
  }
  (*plan)["finishedUnits"] = units;
  (*plan)["actualUnitCost"] = cost / static_cast<double>(units);
  return {};
}

std::optional<double> batchCost(const store::state& s, const json& plan, const json& rows) {
  const auto* found = planProduct(s, plan);
  if (!found) return std::nullopt;
  const json& product = *found;
  auto plates = candidatesMap(s, product);
  const auto& snapshot = doc::at(plan, "priceSnapshot");
  // A snapshot replaces the book's prices as a whole: a filament missing from it falls back to the
  // product's rate per kilogram, not to the book.
  const json& prices = snapshot.is_object() ? snapshot : doc::at(s.Book, "prices");
  const auto& perKilogram = doc::at(product, "costPerKilogram");
  double total = 0;
  for (const auto* row : doc::rows(rows)) {
    auto it = plates.find(doc::str(doc::at(*row, "slice")) + "_" + std::to_string(doc::num(doc::at(*row, "plate"))));
    // An unknown plate or price gives no cost at all, not a sum that is too low.
    if (it == plates.end()) return std::nullopt;
    const auto& yield = it->second.P;
    double plate = 0;
    bool byWeight = doc::rows(doc::at(yield, "uses")).empty();
    for (const auto* use : doc::rows(doc::at(yield, "uses"))) {
      auto grams = doc::val(doc::at(*use, "grams"));
      // One use without a positive weight makes the split by filament unusable, so the whole plate
      // is priced by its total grams, which overwrites what was summed so far.
      if (grams <= 0) {
        byWeight = true;
        break;
      }
      // The key is the type, a blank and the hex in upper case. Prices are per kilogram: 200 g at
      // 60 cost 12, and 3 copies add 36 to the total.
      const auto& price =
          doc::at(prices, doc::str(doc::at(*use, "type")) + " " + base::upperASCII(doc::str(doc::at(*use, "hex"))));
      if (!price.is_null())
        plate += doc::val(price) * grams / 1000;
      else if (!perKilogram.is_null())
        plate += doc::val(perKilogram) * grams / 1000;
      else
        return std::nullopt;
    }
    if (byWeight) {
      if (perKilogram.is_null()) return std::nullopt;
      plate = doc::val(perKilogram) * doc::val(doc::at(yield, "grams")) / 1000;
    }
    total += static_cast<double>(doc::num(doc::at(*row, "copies"))) * plate;
  }
  return total;
}

}  // namespace sf::production
