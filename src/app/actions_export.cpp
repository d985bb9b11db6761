// The actions "export" (the combined output of the queue, filed as a batch), "exportOptions" (only checks
// and stores the plate-change options), "resume" (an exported batch again from a plate on) and
// "preflight" (what the check before export compares against).
#include "app/action_groups.h"
#include "app/actions.h"
#include "app/helpers.h"
#include "base/numeric.h"
#include "doc/values.h"
#include "gcode/change.h"
#include "gcode/convert.h"
#include "library/export.h"
#include "library/queue.h"
#include "production/batches.h"
#include "production/book.h"
#include "production/export.h"
#include "production/stock.h"
#include "store/workspace.h"
#include "timing/preflight.h"

namespace sf::app {

namespace {

using json = nlohmann::json;

// The plate-change options of the queue form.
Result<gcode::formOptions> plateChange(const posted& form) {
  gcode::formValues fields;
  for (auto name : {"profile", "wait", "bed", "skipHeadDetection", "final"}) fields[name] = form.field(name);
  return gcode::optionsFromForm(fields);
}

actionResult saveOptions(actionContext& c) {
  auto opts = plateChange(c.form);
  if (!opts) return refuse(c, opts.error());
  if (auto block = gcode::change(opts->record); !block) return refuse(c, block.error());
  library::setQueueOptions(c.docs->Queue, opts->stored);
  return {c.target, std::nullopt};
}

actionResult exportQueue(actionContext& c) {
  auto& s = *c.docs;
  auto& ws = *c.a.work;
  auto opts = plateChange(c.form);
  if (!opts) return refuse(c, opts.error());
  auto queue = library::jobsOfQueue(s, ws);
  if (!queue) return refuse(c, queue.error());
  const auto* plan = production::queuePlan(s);
  if (plan) {
    if (auto fits = production::checkMachine(*plan, opts->record, queue->total); !fits) return refuse(c, fits.error());
  }
  if (auto block = gcode::change(opts->record); !block) return refuse(c, block.error());
  // What the export refuses anyway (two nozzles, one slot asked for two filaments, a plate or slice file
  // that is not there) is refused at once with the export's own message: no tick can let it through.
  if (auto valid = gcode::validateJobs(queue->jobs); !valid) return refuse(c, valid.error());
  // What the user may knowingly accept (more plates than the rack holds, a slot short of filament, a
  // changed stored slice) stops a one-click export: the user is led to the check on the queue page and
  // exports from there once they have ticked that they looked at it.
  if (c.form.field("confirm") != "yes") {
    auto check = timing::check(ws, s, std::chrono::system_clock::now());
    if (!check.stops.empty()) {
      std::string text = "导出前检查未通过：";
      for (std::size_t i = 0; i < check.stops.size(); ++i) text += (i ? "；" : "") + check.stops[i];
      return refuse(c, Error{text});
    }
  }

  production::exportRun run{*queue, opts->record, opts->stored, plan, s.Queue};
  if (plan) {
    if (auto cost = production::batchCost(s, *plan, queue->rows)) run.extra["materialCost"] = *cost;
  }
  // The options exported with are the queue's from now on.
  library::setQueueOptions(s.Queue, opts->stored);
  auto id = production::exportBatch(s, ws, run);
  if (!id) return refuse(c, id.error());
  return {link("result", *id), std::nullopt, true};
}

// The action "resume": the output of an exported batch again from plate "from" of its sequence on, with
// the batch's own plate-change options, filed as a batch of its own that names the original and the
// plate it starts at (and keeps the original's plan and printer, so the monitor and acceptance follow it).
actionResult resumeBatch(actionContext& c) {
  auto& s = *c.docs;
  auto& ws = *c.a.work;
  const json* original = production::bookBatch(s, c.id);
  if (!original) return refuse(c, Error{"批次不存在"});
  auto from = base::integerIn(c.form.field("from"), 1, 1'000'000);
  if (!from) return refuse(c, from.error());
  auto all = library::jobsOfRows(s, ws, doc::at(*original, "rows"));
  if (!all) return refuse(c, all.error());
  auto rest = library::resumeFrom(*all, *from);
  if (!rest) return refuse(c, rest.error());
  json stored = doc::at(*original, "options");
  if (!stored.is_object()) stored = json::object();

  const json* plan = doc::byID(doc::at(s.Book, "plans"), doc::str(doc::at(*original, "plan")));
  json same = json::object();  // what the record reads of the queue: the printer and the batch number
  for (auto [key, as] : {std::pair{"printer", "printer"}, std::pair{"index", "batch"}})
    if (const auto& v = doc::at(*original, key); !v.is_null()) same[as] = v;
  auto options = gcode::optionsFrom(stored);
  production::exportRun run{*rest, options, stored, plan, same};
  run.extra = {{"resumedFrom", c.id}, {"fromPlate", *from}};
  auto id = production::exportBatch(s, ws, run);
  if (!id) return refuse(c, id.error());
  return {link("result", *id), std::nullopt};
}

// The action "preflight": the rack capacity and the grams left per slot the check compares against.
actionResult preflightSettings(actionContext& c) {
  if (auto stored = timing::storeSettings(c.docs->Queue, c.form.value); !stored) return refuse(c, stored.error());
  return {c.target, std::nullopt};
}

}  // namespace

void defineExportActions() {
  defineAction("export", {.save = saveRule::own, .run = exportQueue});
  defineAction("exportOptions", {.run = saveOptions});
  defineAction("resume", {.save = saveRule::own, .run = resumeBatch});
  defineAction("preflight", {.run = preflightSettings});
}

}  // namespace sf::app
