/*
 * Works out what a plan still has to print and what its runs amount to. The units left after stock
 * drive a greedy choice of compatible plates, and the resulting runs are cut, in their order, into
 * batches that fit the rack and share one nozzle and one material per slot. The summary totals
 * plates, time and units and needs that cut for its count of batches; the overlap check in turn
 * uses the summary's time as the length of each plan. Runs are tied to candidates by runKey, and a
 * run whose candidate is gone or no longer compatible makes the cut fail.
 */
#include "production/plans.h"

#include <algorithm>
#include <limits>
#include <map>

#include "base/utf8.h"
#include "doc/values.h"
#include "production/book.h"
#include "production/products.h"

namespace sf::production {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
// Stored amounts are clamped here so sums and products of them never overflow.
constexpr std::int64_t kAmountLimit = std::int64_t{1} << 53;

std::int64_t clamped(std::int64_t v) {
  return std::clamp(v, -kAmountLimit, kAmountLimit);
}

// q × copies, saturating.
std::int64_t times(std::int64_t q, std::int64_t copies) {
  if (q <= 0 || copies <= 0) return 0;
  // The division tests for overflow before multiplying, since signed overflow is undefined.
  return copies > kInt64Max / q ? kInt64Max : q * copies;
}

// Seconds a plate counts with in the fast score: unknown times rank last.
double scoreSeconds(const json& plate) {
  // A missing time becomes 1e12 seconds, so the score stays just above zero: 10 useful units give
  // 1e-11. Such a plate is still chosen when nothing else helps.
  auto s = doc::num(doc::at(plate, "seconds"));
  return s <= 0 ? 1e12 : static_cast<double>(s);
}

// Upper-case ASCII of a colour text: slot materials compare without letter case in the hex digits.

// The open batch of the cutting.
struct openBatch {
  std::vector<json> rows;
  std::int64_t plates = 0;
  std::string nozzle;
  std::map<std::string, std::string> slots;  // slot -> material
};

void close(openBatch& b, std::vector<group>& out) {
  // An empty batch is dropped, so closing is allowed at any point. The reset also forgets the
  // nozzle and slots, which leaves the next run free to set its own.
  if (b.plates > 0) out.push_back({std::move(b.rows), 1});
  b = openBatch{};
}

}  // namespace

std::map<std::string, std::int64_t> neededUnits(const json& product, std::int64_t target, const json& covered) {
  std::map<std::string, std::int64_t> need;
  for (const auto* c : doc::rows(doc::at(product, "assembly"))) {
    if (doc::at(*c, "external") == true) continue;
    auto code = doc::str(doc::at(*c, "code"));
    // Target 10 with 2 per product and 5 covered leaves 15. The result goes below zero when more
    // is covered than needed; recommend treats that as nothing left to make.
    need[code] =
        clamped(target) * clamped(doc::num(doc::at(*c, "quantity"))) - clamped(doc::num(doc::at(covered, code)));
  }
  return need;
}

Result<json> recommend(const store::state& s, const json& product, std::int64_t target, const json& covered,
                       bool fast) {
  auto need = neededUnits(product, target, covered);
  auto all = candidates(s, product);
  std::vector<const candidate*> usable;
  for (const auto& c : all)
    if (compatible(c, product)) usable.push_back(&c);
  std::vector<std::int64_t> counts(usable.size(), 0);

  // Each round takes the best plate for the needs as they stand, prints it until the first of its
  // needed components is covered, and scores again, because a covered component no longer counts
  // as useful.
  for (;;) {
    std::ptrdiff_t best = -1;
    double bestScore = 0, bestSurplus = 0, bestSeconds = 0;
    std::int64_t bestCopies = 0;
    for (std::size_t i = 0; i < usable.size(); ++i) {
      double useful = 0, surplus = 0;
      std::int64_t copies = kInt64Max;
      for (const auto* o : doc::rows(doc::at(usable[i]->P, "output"))) {
        auto q = doc::num(doc::at(*o, "quantity"));
        auto it = need.find(doc::str(doc::at(*o, "code")));
        auto w = it == need.end() ? 0 : it->second;
        // With 3 units still needed and 5 on the plate, 3 are useful and 2 are surplus. A
        // component that is not in the need map, such as an external one, is all surplus.
        auto use = std::min(std::max<std::int64_t>(w, 0), q);
        useful += static_cast<double>(use);
        surplus += static_cast<double>(q - use);
        // Rounded up, and the smallest over the needed components: needs of 7 and 2 with 3 and 1
        // per plate give min(3, 2) = 2 copies, leaving 1 of the first for the next round.
        if (w > 0) copies = std::min(copies, w / q + (w % q != 0));
      }
      if (useful <= 0) continue;
      double seconds = scoreSeconds(usable[i]->P);
      double score = fast ? useful / seconds : useful;
      // Equal scores go to the smaller surplus, then the shorter time; a full tie keeps the
      // earlier candidate, so the same input gives the same runs.
      bool better =
          best < 0 || score > bestScore ||
          (score == bestScore && (surplus < bestSurplus || (surplus == bestSurplus && seconds < bestSeconds)));
      if (!better) continue;
      best = static_cast<std::ptrdiff_t>(i);
      bestScore = score;
      bestSurplus = surplus;
      bestSeconds = seconds;
      bestCopies = copies;
    }
    // No plate makes anything still needed. Needs that no usable plate covers end the loop too,
    // without an error; summary then shows the shortage.
    if (best < 0) break;
    counts[best] += bestCopies;
    for (const auto* o : doc::rows(doc::at(usable[best]->P, "output"))) {
      auto it = need.find(doc::str(doc::at(*o, "code")));
      if (it == need.end()) continue;
      auto made = times(doc::num(doc::at(*o, "quantity")), bestCopies);
      // Compared before subtracting, so a saturated product also ends at 0 and a need never turns
      // negative here.
      it->second = made >= it->second ? 0 : it->second - made;
    }
  }

  json runs = json::array();
  // Runs come out in candidate order, not in the order picked, with the copies of repeated picks
  // already added up.
  for (std::size_t i = 0; i < usable.size(); ++i)
    if (counts[i] > 0)
      runs.push_back({{"id", {{"slice", usable[i]->ID}, {"plate", usable[i]->N}}}, {"copies", counts[i]}});
  return runs;
}

Result<std::vector<group>> groups(const store::state& s, const json& plan) {
  static const json none = json::object();
  const json* product = planProduct(s, plan);
  const json& p = product ? *product : none;
  auto capacity = doc::num(doc::at(doc::at(plan, "machine"), "capacity"));
  if (capacity < 1 || capacity > kMaxCapacity) return fail("请在计划中确认设备和盘架容量");
  auto known = candidatesMap(s, p);

  std::vector<group> out;
  openBatch open;
  for (const auto* run : doc::rows(doc::at(plan, "runs"))) {
    auto it = known.find(runKey(*run));
    if (it == known.end() || !compatible(it->second, p)) return fail("计划的切片或组件配色已失效");
    const auto& c = it->second;
    auto nozzle = doc::str(doc::at(c.P, "nozzle"));
    if (nozzle.empty()) return fail("请重新关联切片以确认喷嘴");
    // The open batch has a nozzle only while it holds plates, so the first run after a close never
    // triggers this.
    if (!open.nozzle.empty() && open.nozzle != nozzle) close(open, out);
    auto uses = doc::rows(doc::at(c.P, "uses"));
    auto material = [](const json& use) {
      return doc::str(doc::at(use, "type")) + base::upperASCII(doc::str(doc::at(use, "hex")));
    };
    for (const auto* use : uses) {
      auto slot = open.slots.find(doc::str(doc::at(*use, "slot")));
      // A slot can hold one material per batch. Slots that the open batch does not use yet are no
      // conflict.
      if (slot != open.slots.end() && slot->second != material(*use)) {
        close(open, out);
        break;
      }
    }
    auto copies = doc::num(doc::at(*run, "copies"));
    if (copies < 1 || copies > kMaxRunCopies) return fail("排产次数超出范围");
    auto row = [&](std::int64_t n) { return json{{"slice", c.ID}, {"plate", c.N}, {"copies", n}}; };
    while (copies > 0) {
      // With capacity 5, a run of 12 on an empty rack becomes one group of 5 repeated twice, and
      // the last 2 open a batch. A following run of 4 that fits with them adds 3 to fill it and
      // starts the next batch with 1.
      if (open.plates > 0 || copies < capacity) {
        auto n = std::min(copies, capacity - open.plates);
        open.rows.push_back(row(n));
        for (const auto* use : uses) open.slots[doc::str(doc::at(*use, "slot"))] = material(*use);
        open.plates += n;
        copies -= n;
        if (open.plates >= capacity)
          close(open, out);
        else
          open.nozzle = nozzle;
      } else {
        out.push_back({{row(capacity)}, copies / capacity});
        copies %= capacity;
      }
    }
  }
  close(open, out);
  return out;
}

planSummary summary(const store::state& s, const json& plan) {
  static const json none = json::object();
  const json* product = planProduct(s, plan);
  const json& p = product ? *product : none;
  planSummary out;
  bool ready = true;
  auto known = candidatesMap(s, p);
  std::map<std::string, std::int64_t> produced;
  for (const auto* run : doc::rows(doc::at(plan, "runs"))) {
    auto it = known.find(runKey(*run));
    if (it == known.end() || !compatible(it->second, p)) {
      // The run is left out of the totals but the rest are still counted, so the summary shows
      // what remains valid.
      ready = false;
      continue;
    }
    auto copies = clamped(doc::num(doc::at(*run, "copies")));
    out.plates = clamped(out.plates + copies);
    out.seconds +=
        static_cast<double>(clamped(doc::num(doc::at(it->second.P, "seconds")))) * static_cast<double>(copies);
    for (const auto* o : doc::rows(doc::at(it->second.P, "output"))) {
      auto& made = produced[doc::str(doc::at(*o, "code"))];
      made = clamped(made + clamped(times(clamped(doc::num(doc::at(*o, "quantity"))), copies)));
    }
  }

  auto target = clamped(doc::num(doc::at(plan, "target")));
  for (const auto* c : doc::rows(doc::at(p, "assembly"))) {
    auto code = doc::str(doc::at(*c, "code"));
    auto needed = target * clamped(doc::num(doc::at(*c, "quantity")));
    std::int64_t have = 0;
    if (doc::at(*c, "external") == true) {
      // External parts are listed in the text, but a shortage of them does not clear ready.
      have = doc::num(doc::at(doc::at(plan, "externalReady"), code));
    } else {
      have = clamped(doc::num(doc::at(doc::at(plan, "initialStock"), code))) + produced[code];
      if (have < needed) ready = false;
    }
    if (!out.text.empty()) out.text += "\u3000";
    out.text += code + " " + std::to_string(have) + "/" + std::to_string(needed);
  }

  if (auto cut = groups(s, plan)) {
    for (const auto& g : *cut) out.batches += g.Repeat;
  } else {
    // When the runs cannot be cut, batches stays 0 and the time below is only a rough figure.
    ready = false;
  }
  const auto& machine = doc::at(plan, "machine");
  // Without a final swap the last plate of each batch stays on the printer: 12 plates in 3 batches
  // need 9 changes, with it 12.
  auto changes = doc::at(machine, "finalSwap") == true ? out.plates : out.plates - out.batches;
  out.seconds += static_cast<double>(clamped(doc::num(doc::at(machine, "changeSeconds"))) +
                                     clamped(doc::num(doc::at(machine, "wait")))) *
                 static_cast<double>(changes);
  out.ready = ready && out.plates > 0;
  return out;
}

std::string overlap(const store::state& s, const json& plan) {
  auto window = [&](const json& p) {
    auto start = static_cast<double>(doc::num(doc::at(p, "date")));
    return std::pair{start, start + summary(s, p).seconds};
  };
  auto id = doc::str(doc::at(plan, "id"));
  auto device = doc::str(doc::at(plan, "printerID"));
  auto [start, end] = window(plan);
  std::string out;
  // A plan without any printing time occupies no window and cannot overlap.
  if (end <= start) return out;
  for (const auto* other : doc::rows(doc::at(s.Book, "plans"))) {
    if (doc::str(doc::at(*other, "id")) == id || !doc::at(*other, "finishedUnits").is_null() ||
        doc::str(doc::at(*other, "printerID")) != device)
      continue;
    auto [otherStart, otherEnd] = window(*other);
    // The ends are exclusive, so a plan may start at the very second another one finishes.
    if (otherEnd <= otherStart || !(start < otherEnd && otherStart < end)) continue;
    const auto* product = planProduct(s, *other);
    if (!out.empty()) out += "、";
    out += product ? doc::title(*product) : std::string();
  }
  return out;
}

}  // namespace sf::production
