#include "production/matching.h"

#include "base/utf8.h"
#include "doc/values.h"

namespace sf::production {

namespace {

using json = nlohmann::json;

constexpr std::string_view kAccepted = "已验收";

// The file a printer runs is named after the first 8 characters of the batch id; shorter ids would
// match too much.
constexpr std::size_t kIdPrefix = 8;

// The one printer that prints this batch: by device id, or by name for printers that report none. Two
// printers that fit, or none, leave the batch alone.
const json* printerOf(const json& batch, const account::monitorCache& status) {
  auto device = doc::str(doc::at(batch, "deviceID"));
  const auto& printer = doc::at(batch, "printer");
  const json* found = nullptr;
  int count = 0;
  for (const auto* p : status.printers()) {
    auto id = doc::str(doc::at(*p, "deviceID"));
    // An absent name never equals an absent printer: a batch without one is matched by device id only.
    bool fits = id.empty() ? !printer.is_null() && doc::at(*p, "name") == printer : id == device;
    if (fits) {
      found = p;
      ++count;
    }
  }
  return count == 1 ? found : nullptr;
}

bool advance(json& batch, const json& printer, std::int64_t now) {
  auto state = doc::str(doc::at(printer, "state"));
  if (state == "RUNNING" || state == "PAUSE") {
    if (!doc::at(batch, "machineStarted").is_null()) return false;
    batch["machineStarted"] = now;
    batch["state"] = std::string(kMachineStarted);
    return true;
  }
  if (state == "FINISH" || state == "FAILED") {
    batch["machineEnded"] = now;
    batch["state"] = std::string(state == "FAILED" ? kMachineFailed : kMachineEnded);
    return true;
  }
  return false;
}

// The batch may follow this printer's reports: not accepted, not ended, with an id long enough to match.
bool followable(const json& batch) {
  return doc::str(doc::at(batch, "state")) != kAccepted && doc::at(batch, "machineEnded").is_null() &&
         base::runeCount(doc::str(doc::at(batch, "id"))) >= kIdPrefix;
}

bool runs(const json& printer, const json& batch) {
  auto id = doc::str(doc::at(batch, "id"));
  return doc::str(doc::at(printer, "fileName")).find(base::truncateRunes(id, kIdPrefix)) != std::string::npos;
}

}  // namespace

const json* runningBatch(const store::state& s, const account::monitorCache& status, std::string_view key) {
  for (const auto* b : doc::rows(doc::at(s.Book, "batches"))) {
    if (!followable(*b) || doc::at(*b, "machineStarted").is_null()) continue;
    const auto* p = printerOf(*b, status);
    if (p && doc::at(*p, "stale") != true && account::printerKey(*p) == key && runs(*p, *b)) return b;
  }
  return nullptr;
}

bool matchBatches(store::state& s, const account::monitorCache& status, std::int64_t now) {
  if (!status.live()) return false;
  auto* batches = doc::find(s.Book, "batches");
  if (!batches) return false;
  bool changed = false;
  for (auto* b : doc::rows(*batches)) {
    if (!followable(*b)) continue;
    const auto* p = printerOf(*b, status);
    if (!p || doc::at(*p, "stale") == true || !runs(*p, *b)) continue;
    changed = advance(*b, *p, now) || changed;
  }
  return changed;
}

}  // namespace sf::production
