// The estimate of the planner and plan pages.
//
// This is the seam to production's plan operations. Once production offers them, it becomes:
//   planner page: read "target" (1 to 10000, a product must be shown), "capacity" (1 to 99), "wait" and
//     "change" (0 to 3600) from the form; build a temporary plan {"id" of the shown plan, "snapshot" = the
//     product, "target", "machine" = {"capacity", "wait", "changeSeconds", "finalSwap" = "final" is "yes"}};
//     apply `reserve` to it when "useStock" is "yes"; take its runs from the "copies_" fields in candidate
//     order when "mode" is "manual" (empty or "0" skips a plate, else 1 to 100000000), otherwise from
//     `recommend` (fast when "mode" is "fast"); then continue as for the plan page. Any invalid field, or a
//     failed recommendation, gives the unknown estimate.
//   plan page: candidates by key from `candidatesMap` of `planProduct`; one input per run (key `runKey`,
//     seconds = the candidate plate yield's "seconds", copies); batches from `groups` (absent when that
//     fails: one span per group, size = the group's copies, repeats = its repeat count); then
//     calculateTimes with gap = machine "wait" + "changeSeconds" and final = machine "finalSwap" is true.
// Until then the figures of these pages are unknown, which the timeline shows as "待估算".
#include "timing/estimate.h"

namespace sf::timing {

printTimes planPreview(const timingSource&, const formValues&) {
  return printTimes{};
}

}  // namespace sf::timing
