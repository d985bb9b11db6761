/*
 * Judges whether the queue can be printed as it stands, and stores the user's figures that this
 * judgement relies on. The check condenses each queued slice into what its plates need, multiplies
 * that by the copies of each row, and compares the totals with the rack and the grams left per
 * slot. Findings fall into two groups: those a user may accept and those that refuse the export.
 * The settings part writes capacity and grams left into the queue document, where the next check
 * picks them up.
 */
#include "timing/preflight.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <set>

#include "base/numeric.h"
#include "base/utf8.h"
#include "doc/values.h"
#include "gcode/archive.h"
#include "gcode/plate_facts.h"
#include "library/catalog.h"
#include "library/queue.h"
#include "platform/files.h"
#include "platform/ids.h"
#include "production/batches.h"
#include "timing/estimate.h"

namespace sf::timing {

namespace {

using json = nlohmann::json;

// What one plate asks of the printer.
struct plateNeeds {
  std::vector<std::pair<std::string, std::pair<std::string, double>>> uses;  // slot, (kind, grams)
  std::string nozzle;
};

std::string grams(double g) {
  char text[48];
  std::snprintf(text, sizeof text, "%.2f g", g);
  return text;
}

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += between;
    out += p;
  }
  return out;
}

// Slots in number order ("2" before "10"), other names after them by text.
bool slotOrder(const std::string& a, const std::string& b) {
  // Length decides before text, which equals number order as long as there are no leading zeros:
  // "02" would come after "9".
  return std::pair{a.size(), a} < std::pair{b.size(), b};
}

// The summary of one stored slice as its plates need it; false when the copy differs from what the import
// recorded of it (the number of plates, each plate's predicted seconds and weight: whichever it recorded).
bool readSlice(const gcode::archive& a, const json& entry, std::map<std::int64_t, plateNeeds>& plates) {
  const json& count = doc::at(entry, "plateCount");
  // A figure the import did not record cannot differ: a count that is no number, like an absent or
  // empty table below, passes.
  bool same = !count.is_number() || doc::num(count) == static_cast<std::int64_t>(a.order.size());
  const json& seconds = doc::at(entry, "plateSeconds");
  const json& weights = doc::at(entry, "plateGrams");
  for (auto plate : a.order) {
    const auto* node = a.plate(plate);
    if (!node) continue;
    auto key = std::to_string(plate);
    auto facts = gcode::factsOf(*node);
    if (seconds.is_object() && !seconds.empty() && doc::num(doc::at(seconds, key)) != facts.wholeSeconds())
      same = false;
    if (weights.is_object() && !weights.empty() && doc::val(doc::at(weights, key)) != facts.grams) same = false;
    // Needs are filled in even after a mismatch, so a changed copy still counts in the slot
    // totals.
    plateNeeds& needs = plates[plate];
    needs.nozzle = std::string(base::trimSpace(facts.nozzle));
    // The colour is upper-cased so that "#ff00aa" and "#FF00AA" make one kind rather than a
    // conflict within a slot.
    for (const auto& used : facts.filaments)
      needs.uses.push_back({used.slot, {used.type + " " + base::upperASCII(used.color), used.grams}});
  }
  return same;
}

// A decimal number of grams within [0, kMaxSlotGrams]; surrounding spaces allowed.
std::optional<double> gramsIn(std::string_view text) {
  auto t = base::trimSpace(text);
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The end test refuses trailing text such as "12g" or "12,5". The range is written as a negated
  // condition because from_chars also accepts "nan", which fails both comparisons.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !(v >= 0 && v <= kMaxSlotGrams))
    return std::nullopt;
  return v;
}

bool isSlotName(std::string_view slot) {
  return !slot.empty() && slot.size() <= 3 &&
         std::all_of(slot.begin(), slot.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

preflight check(const store::workspace& ws, const store::state& s, std::chrono::system_clock::time_point now,
                const timingSource* estimate) {
  preflight out;
  const auto rows = doc::rows(library::queueRows(s.Queue));

  // Each distinct queued slice is read once.
  std::map<std::string, std::map<std::int64_t, plateNeeds>> slices;
  for (const json* row : rows) {
    auto id = doc::str(doc::at(*row, "slice"));
    if (slices.contains(id)) continue;
    // The entry is made before the tests below, so a missing slice is reported once however many
    // rows name it, and its rows later find an empty set of plates.
    auto& plates = slices[id];
    const json* entry = library::catalogEntry(s, id);
    auto name = entry ? doc::title(*entry) : id;
    if (!entry || !platform::isIdentifier(id) || !platform::pathExists(ws.slice(id))) {
      out.missing.push_back(name);
      continue;
    }
    auto a = gcode::opened(ws.slice(id));
    // A copy that cannot be opened is reported like one that differs from its record.
    if (!a || !readSlice(*a, *entry, plates)) out.changed.push_back(name);
    if (a) a->close();
  }

  // The comparator is a function pointer and has to be handed to the constructor; a
  // default-constructed one would be null.
  std::map<std::string, slotUse, decltype(&slotOrder)> slots(&slotOrder);
  std::set<std::string> nozzles;
  for (const json* row : rows) {
    // Negative copies count as zero, so a damaged row cannot lower the totals.
    std::int64_t copies = std::max<std::int64_t>(doc::num(doc::at(*row, "copies")), 0);
    // Counted before the plate is looked up: rows of a missing slice still take up rack space,
    // though they add no grams.
    out.plates += copies;
    const auto& plates = slices[doc::str(doc::at(*row, "slice"))];
    auto plate = plates.find(doc::num(doc::at(*row, "plate")));
    if (plate == plates.end() || copies == 0) continue;
    if (!plate->second.nozzle.empty()) nozzles.insert(plate->second.nozzle);
    for (const auto& [slot, use] : plate->second.uses) {
      auto& u = slots[slot];
      u.slot = slot;
      if (std::find(u.kinds.begin(), u.kinds.end(), use.first) == u.kinds.end()) u.kinds.push_back(use.first);
      // Three copies of a plate using 12.5 g add 37.5 g to the slot and to the overall weight.
      u.grams += use.second * static_cast<double>(copies);
      out.grams += use.second * static_cast<double>(copies);
    }
  }
  const json& left = library::queueSlotGrams(s.Queue);
  for (auto& [slot, use] : slots) {
    // Without a stored number the slot gets no shortage finding; a stored 0 does count, so any use
    // exceeds it.
    if (const json& g = doc::at(left, slot); g.is_number()) use.left = g.get<double>();
    out.slots.push_back(use);
  }
  out.nozzles.assign(nozzles.begin(), nozzles.end());

  // The empty form makes the estimate rest on the documents alone, with no unsaved screen values.
  if (estimate) {
    out.seconds = preview(*estimate, {}).total;
  } else if (auto src = timingFor(ws, "queue", s, nullptr, nullptr)) {
    out.seconds = preview(*src, {}).total;
  }
  out.finishAt = finishClock(now, out.seconds);

  // The capacity of the queue's plan wins over the one typed for the rack. With neither, the
  // capacity finding is skipped.
  if (const json* plan = production::queuePlan(s)) {
    out.capacity = doc::num(doc::at(doc::at(*plan, "machine"), "capacity"));
    out.capacityFromPlan = true;
  } else if (const json& c = library::queueRackCapacity(s.Queue); c.is_number_integer() && c.get<std::int64_t>() > 0) {
    out.capacity = c.get<std::int64_t>();
  }

  auto accept = [&out](std::string text) {  // a finding the user may knowingly accept
    out.problems.push_back(text);
    out.stops.push_back(std::move(text));
  };
  auto refuse = [&out](std::string text) {  // a finding the export refuses anyway
    out.problems.push_back(std::move(text));
    out.refused = true;
  };
  // A rack filled exactly passes: 10 plates on 10 places are fine, 11 are reported.
  if (out.capacity && out.plates > *out.capacity)
    accept("共 " + std::to_string(out.plates) + " 盘，超过盘架容量 " + std::to_string(*out.capacity) + " 盘");
  for (const auto& use : out.slots) {
    if (use.kinds.size() > 1) refuse("槽位 " + use.slot + " 需要不同耗材：" + joined(use.kinds, " / "));
    if (use.left && use.grams > *use.left)
      accept("槽位 " + use.slot + " 需用 " + grams(use.grams) + "，剩余仅 " + grams(*use.left));
  }
  if (out.nozzles.size() > 1) refuse("喷嘴直径不一致：" + joined(out.nozzles, " / "));
  for (const auto& name : out.missing) refuse("切片缺失：" + name);
  for (const auto& name : out.changed) accept("切片存储副本已变更：" + name);
  return out;
}

// Changes are all or nothing: edits go to a copy that replaces the queue only after every field
// has passed. An absent field keeps its stored value, a blank one clears it.
Result<void> storeSettings(json& queue, const http::values& form) {
  auto first = [&](const std::string& name) -> std::optional<std::string> {
    auto it = form.find(name);
    if (it == form.end() || it->second.empty()) return std::nullopt;
    return it->second.front();
  };
  json next = queue;
  if (auto capacity = first("capacity")) {
    if (base::trimSpace(*capacity).empty()) {
      library::setRackCapacity(next, std::nullopt);
    } else {
      auto n = base::integerIn(*capacity, 1, kMaxRackCapacity);
      if (!n) return fail("盘架容量应为 1 至 " + std::to_string(kMaxRackCapacity) + " 的整数");
      library::setRackCapacity(next, *n);
    }
  }
  const json& stored = library::queueSlotGrams(queue);
  json left = stored.is_object() ? stored : json::object();
  for (const auto& [name, values] : form) {
    // The slot follows the five characters of the prefix: "left_3" with "250.5" stores 250.5 under
    // "3", and a blank value removes that key.
    if (!name.starts_with("left_") || values.empty()) continue;
    auto slot = name.substr(5);
    if (!isSlotName(slot)) return fail("槽位无效");
    if (base::trimSpace(values.front()).empty()) {
      left.erase(slot);
      continue;
    }
    auto g = gramsIn(values.front());
    if (!g) return fail("剩余克数应为 0 至 100000 之间的数");
    left[slot] = *g;
  }
  library::setSlotGrams(next, std::move(left));
  queue = std::move(next);
  return {};
}

}  // namespace sf::timing
