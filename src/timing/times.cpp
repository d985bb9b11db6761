// Placing lines of work in sequence and the finish time of each copy. All arithmetic is checked: a figure
// that would overflow is unknown, never a wrapped (and plausible-looking) number.
#include <algorithm>

#include "timing/estimate.h"

namespace sf::timing {

namespace {

// a + b, or unknown on overflow.
std::int64_t plus(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  return __builtin_add_overflow(a, b, &r) ? kUnknown : r;
}

std::int64_t times(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  return __builtin_mul_overflow(a, b, &r) ? kUnknown : r;
}

// Of the first `changes` plate changes, how many fall on a boundary between two batches (a batch step is
// a manual reload of the rack, not an automatic change); unknown when the batches are not known.
std::int64_t batchBoundaries(std::int64_t changes, const std::optional<std::vector<batchSpan>>& batches) {
  if (!batches) return kUnknown;
  std::int64_t left = changes, removed = 0;
  for (const auto& span : *batches) {
    if (left <= 0) break;
    if (span.size < 1 || span.repeats < 0) return kUnknown;
    std::int64_t plates = times(span.size, span.repeats);
    std::int64_t covered = plates < 0 ? left : std::min(left, plates);
    left -= covered;
    removed += covered / span.size;
  }
  return removed;
}

// Plates printed + gaps between them, with the changes on batch boundaries taken out when there is no
// final change and there is a gap to take out.
std::int64_t withGaps(std::int64_t printed, std::int64_t changes, std::int64_t gap, bool final,
                      const std::optional<std::vector<batchSpan>>& batches) {
  if (!final && gap > 0 && changes > 0) {
    std::int64_t removed = batchBoundaries(changes, batches);
    if (removed < 0) return kUnknown;
    changes -= removed;
  }
  std::int64_t gaps = times(gap, changes);
  if (gaps < 0 && gap >= 0) return kUnknown;
  return plus(printed, gaps);
}

}  // namespace

printTimes calculateTimes(const std::vector<timeInput>& inputs, std::int64_t gap, bool final,
                          const std::optional<std::vector<batchSpan>>& batches) {
  printTimes out;
  out.gap = gap;
  out.final = final;
  out.batches = batches;
  out.grams = 0;
  std::int64_t count = 0, raw = 0;
  for (const auto& in : inputs) {
    if (in.copies < 1) continue;
    timeRun run;
    static_cast<timeInput&>(run) = in;
    run.before = count;
    run.raw = raw;
    out.runs[in.key] = std::move(run);
    std::int64_t printed = times(in.copies, in.seconds);
    raw = (in.seconds < 1 || raw < 0 || printed < 0) ? kUnknown : plus(raw, printed);
    count = plus(count, in.copies);
    if (count < 0) {  // more plates than can be counted: nothing about this work is known
      out.runs.clear();
      return out;
    }
  }
  out.count = count;
  if (count == 0) {
    out.total = 0;  // nothing printed, so no change follows either
    return out;
  }
  out.total = raw < 0 ? kUnknown : withGaps(raw, count - 1, gap, final, batches);
  if (out.total >= 0 && final) out.total = plus(out.total, gap);
  return out;
}

std::int64_t finish(const printTimes& t, const timeRun& run, std::int64_t n) {
  if (run.seconds < 1 || run.raw < 0 || n < 1) return kUnknown;
  std::int64_t printed = times(n, run.seconds);
  std::int64_t end = printed < 0 ? kUnknown : plus(run.raw, printed);
  if (end < 0) return kUnknown;
  std::int64_t changes = plus(run.before, n - 1);
  if (changes < 0) return kUnknown;
  return withGaps(end, changes, t.gap, t.final, t.batches);
}

}  // namespace sf::timing
