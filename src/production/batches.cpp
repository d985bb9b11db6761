/*
 * Checks a plan's machine against the export settings, builds the JSON record of an export and
 * files it in the Book. batchRecord() only builds a value; fileBatch() is the step that changes
 * the stored state.
 */
#include "production/batches.h"

#include "doc/values.h"
#include "library/queue.h"

namespace sf::production {

const json* queuePlan(const store::state& s) {
  return doc::byID(doc::at(s.Book, "plans"), doc::str(library::queuePlanID(s.Queue)));
}

Result<void> checkMachine(const json& plan, const gcode::options& o, std::int64_t total) {
  const auto& machine = doc::at(plan, "machine");
  const auto& profile = doc::at(machine, "profile");
  // One difference is enough to refuse: with a capacity of 10, a total of 10 passes and 12 does
  // not. A missing "finalSwap" counts as false.
  bool differs = doc::num(doc::at(machine, "capacity")) < total || !profile.is_string() ||
                 profile.get<std::string>() != o.profile || (doc::at(machine, "finalSwap") == true) != o.finalSwap;
  if (differs) return fail("队列设置与指定机器不一致");
  return {};
}

json batchRecord(const std::string& id, const library::queueJobs& q, const json& options, const json* plan,
                 const json& queue, std::int64_t created) {
  // The name takes the first eight characters of the id: "1a2b3c4d-55" with a total of 12 gives
  // "1a2b3c4d-12盘.gcode.3mf".
  json batch = {
      {"id", id},
      {"name", id.substr(0, 8) + "-" + std::to_string(q.total) + "盘.gcode.3mf"},
      {"created", created},
      {"state", kExported},
      {"archived", true},
      {"rows", q.rows},
      {"accepted", json::object()},
      {"options", options},
  };
  if (plan) {
    batch["plan"] = doc::str(doc::at(*plan, "id"));
    // Null values are skipped, so the record lacks the key instead of holding a null.
    for (auto [key, value] :
         {std::pair{"printer", &library::queuePrinter(queue)}, std::pair{"deviceID", &doc::at(*plan, "printerID")},
          std::pair{"index", &library::queueBatch(queue)}})
      if (!value->is_null()) batch[key] = *value;
  }
  return batch;
}

void fileBatch(store::state& s, json batch) {
  // Copied into a new list first, because the rows point into the Book that is changed below.
  json batches = json::array();
  for (const auto* b : doc::rows(doc::at(s.Book, "batches"))) batches.push_back(*b);
  batches.push_back(std::move(batch));
  if (!s.Book.is_object()) s.Book = json::object();
  s.Book["batches"] = std::move(batches);
}

void markOpened(json& batch) {
  if (doc::at(batch, "state") == kExported) batch["state"] = kOpened;
}

}  // namespace sf::production
