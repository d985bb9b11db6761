// The action "export": with "op" = "settings" it only checks and stores the plate-change options;
// otherwise it builds the combined output of the queue and files it as a batch.
#include "app/action_groups.h"
#include "app/actions.h"
#include "app/helpers.h"
#include "base/clock.h"
#include "base/ids.h"
#include "gcode/change.h"
#include "gcode/convert.h"
#include "store/values.h"

namespace sf::app {

namespace {

using json = nlohmann::json;

actionResult fails(const actionContext& c, Error e) { return {c.target, std::move(e)}; }

actionResult exportQueue(actionContext& c) {
  auto& s = *c.docs;
  auto rows = store::rows(store::at(s.Queue, "rows"));

  gcode::formValues fields;
  for (auto name : {"profile", "wait", "bed", "skipHeadDetection", "final"}) fields[name] = c.form.field(name);
  auto opts = gcode::optionsFromForm(fields);
  if (!opts) return fails(c, opts.error());

  if (c.form.field("op") == "settings") {
    if (auto block = gcode::change(opts->record); !block) return fails(c, block.error());
    s.Queue["options"] = opts->stored;
    return {c.target, std::nullopt};
  }

  std::vector<gcode::job> jobs;
  std::int64_t total = 0;
  json exported = json::array();
  for (auto* row : rows) {
    auto slice = store::str(store::at(*row, "slice"));
    if (!base::isIdentifier(slice) || !store::byID(store::at(s.Catalog, "entries"), slice))
      return fails(c, Error{"队列包含未知切片"});
    auto copies = store::num(store::at(*row, "copies"));
    jobs.push_back({c.a.work->slice(slice), store::num(store::at(*row, "plate")), copies});
    total += copies;
    exported.push_back(*row);
  }

  const json* plan = store::byID(store::at(s.Book, "plans"), store::str(store::at(s.Queue, "planID")));
  if (plan) {
    const auto& machine = store::at(*plan, "machine");
    const auto& profile = store::at(machine, "profile");
    bool differs = store::num(store::at(machine, "capacity")) < total || !profile.is_string() ||
                   profile.get<std::string>() != opts->record.profile ||
                   (store::at(machine, "finalSwap") == true) != opts->record.finalSwap;
    if (differs) return fails(c, Error{"队列设置与指定机器不一致"});
  }

  auto id = base::uid();
  if (auto built = gcode::convert(jobs, opts->record, c.a.work->output(id)); !built) return fails(c, built.error());

  s.Queue["options"] = opts->stored;
  json batch = {
      {"id", id},
      {"name", id.substr(0, 8) + "-" + std::to_string(total) + "盘.gcode.3mf"},
      {"created", base::appleNow()},
      {"state", "已导出"},
      {"archived", true},
      {"rows", exported},
      {"accepted", json::object()},
      {"options", opts->stored},
  };
  if (plan) {
    batch["plan"] = store::str(store::at(*plan, "id"));
    for (auto [key, value] : {std::pair{"printer", &store::at(s.Queue, "printer")},
                              std::pair{"deviceID", &store::at(*plan, "printerID")},
                              std::pair{"index", &store::at(s.Queue, "batch")}})
      if (!value->is_null()) batch[key] = *value;
  }
  json batches = json::array();
  for (auto* b : store::rows(store::at(s.Book, "batches"))) batches.push_back(*b);
  batches.push_back(std::move(batch));
  s.Book["batches"] = std::move(batches);
  return {link("result", id), std::nullopt};
}

}  // namespace

void defineExportActions() { defineAction("export", {true, true, saveRule::afterwards, exportQueue}); }

}  // namespace sf::app
