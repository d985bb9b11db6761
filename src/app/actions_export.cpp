// The action "export": with "op" = "settings" it only checks and stores the plate-change options;
// otherwise it builds the combined output of the queue and files it as a batch.
#include "app/action_groups.h"
#include "app/actions.h"
#include "app/helpers.h"
#include "doc/values.h"
#include "gcode/change.h"
#include "gcode/convert.h"
#include "library/export.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ids.h"
#include "production/batches.h"
#include "production/stock.h"

namespace sf::app {

namespace {

actionResult fails(const actionContext& c, Error e) {
  return {c.target, std::move(e)};
}

actionResult exportQueue(actionContext& c) {
  auto& s = *c.docs;
  auto& ws = *c.a.work;

  gcode::formValues fields;
  for (auto name : {"profile", "wait", "bed", "skipHeadDetection", "final"}) fields[name] = c.form.field(name);
  auto opts = gcode::optionsFromForm(fields);
  if (!opts) return fails(c, opts.error());

  if (c.form.field("op") == "settings") {
    if (auto block = gcode::change(opts->record); !block) return fails(c, block.error());
    s.Queue["options"] = opts->stored;
    if (auto saved = store::save(ws.home, ws.dir, s); !saved) return fails(c, saved.error());
    return {c.target, std::nullopt};
  }

  auto queue = library::jobsOfQueue(s, ws);
  if (!queue) return fails(c, queue.error());
  const auto* plan = production::queuePlan(s);
  if (plan) {
    if (auto fits = production::checkMachine(*plan, opts->record, queue->total); !fits) return fails(c, fits.error());
  }

  auto id = platform::uid();
  auto output = ws.output(id);
  if (auto built = gcode::convert(queue->jobs, opts->record, output); !built) return fails(c, built.error());

  s.Queue["options"] = opts->stored;
  auto batch = production::batchRecord(id, *queue, opts->stored, plan, s.Queue, platform::appleNow());
  if (plan) {
    if (auto cost = production::batchCost(s, *plan, batch["rows"])) batch["materialCost"] = *cost;
  }
  production::fileBatch(s, std::move(batch));
  // The output exists exactly as long as its batch: when the batch cannot be saved, the file goes too.
  if (auto saved = store::save(ws.home, ws.dir, s); !saved) {
    // Documents that were replaced but not flushed file the batch: its output stays.
    if (saved.error().code != platform::kNotDurable) (void)platform::removeFile(output);
    return fails(c, saved.error());
  }
  return {link("result", id), std::nullopt};
}

}  // namespace

void defineExportActions() {
  defineAction("export", {true, true, saveRule::own, exportQueue});
}

}  // namespace sf::app
