#include "library/export.h"

#include "base/ids.h"
#include "library/lists.h"

namespace sf::library {

Result<queueJobs> jobsOfQueue(const store::state& s, const store::workspace& ws) {
  queueJobs q;
  const auto& entries = store::at(s.Catalog, "entries");
  for (const auto* row : store::rows(store::at(s.Queue, "rows"))) {
    auto slice = store::str(store::at(*row, "slice"));
    if (!base::isIdentifier(slice) || !store::byID(entries, slice)) return fail("队列包含未知切片");
    auto copies = store::num(store::at(*row, "copies"));
    q.jobs.push_back({ws.slice(slice), store::num(store::at(*row, "plate")), copies});
    q.total += copies;
    q.rows.push_back(*row);
  }
  return q;
}

const json* queuePlan(const store::state& s) {
  return store::byID(store::at(s.Book, "plans"), store::str(store::at(s.Queue, "planID")));
}

Result<void> checkMachine(const json& plan, const gcode::options& o, std::int64_t total) {
  const auto& machine = store::at(plan, "machine");
  const auto& profile = store::at(machine, "profile");
  bool differs = store::num(store::at(machine, "capacity")) < total || !profile.is_string() ||
                 profile.get<std::string>() != o.profile || (store::at(machine, "finalSwap") == true) != o.finalSwap;
  if (differs) return fail("队列设置与指定机器不一致");
  return {};
}

json batchRecord(const std::string& id, const queueJobs& q, const json& options, const json* plan, const json& queue,
                 std::int64_t created) {
  json batch = {
      {"id", id},
      {"name", id.substr(0, 8) + "-" + std::to_string(q.total) + "盘.gcode.3mf"},
      {"created", created},
      {"state", "已导出"},
      {"archived", true},
      {"rows", q.rows},
      {"accepted", json::object()},
      {"options", options},
  };
  if (plan) {
    batch["plan"] = store::str(store::at(*plan, "id"));
    for (auto [key, value] :
         {std::pair{"printer", &store::at(queue, "printer")}, std::pair{"deviceID", &store::at(*plan, "printerID")},
          std::pair{"index", &store::at(queue, "batch")}})
      if (!value->is_null()) batch[key] = *value;
  }
  return batch;
}

void fileBatch(store::state& s, json batch) {
  json batches = json::array();
  for (const auto* b : store::rows(store::at(s.Book, "batches"))) batches.push_back(*b);
  batches.push_back(std::move(batch));
  if (!s.Book.is_object()) s.Book = json::object();
  s.Book["batches"] = std::move(batches);
}

}  // namespace sf::library
