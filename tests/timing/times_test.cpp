/*
 * Checks the arithmetic under the estimates: calculateTimes adds up lines of plates, the gaps
 * between them and an optional final change, and finish reads its result to tell when one copy of
 * a line is done. Batches matter because no gap is counted between the last plate of one and the
 * first of the next. Unknown figures come out as -1, and so do sums too large for 64 bits.
 */
#include <gtest/gtest.h>

#include <limits>

#include "timing/estimate.h"

namespace sf::timing {
namespace {

using spans = std::optional<std::vector<batchSpan>>;
// Absent and empty spans mean different things: absent is "batches unknown", which can make the
// total unknown, while empty is "known not to be batched", with a gap between all neighbouring
// plates.
const spans kNone = std::nullopt;
const spans kFlat = std::vector<batchSpan>{};
// A span is {plates in a batch, number of such batches}, so this is two batches of three.
const spans kTwoOfThree = std::vector<batchSpan>{{3, 2}};

TEST(calculateTimes, totals) {
  struct row {
    const char* what;
    std::vector<timeInput> in;
    std::int64_t gap;
    bool final;
    spans batches;
    std::int64_t total, count;
  };
  const std::vector<timeInput> six = {{"a", 150, 6}};
  // Six plates of 150 s are 900 s of work. Flat, they have 5 gaps of 60 s, so 1200; two batches of
  // three drop the gap at the boundary, so 1140; a final change makes it 6 gaps, so 1260. With the
  // final change or a zero gap the batches make no difference, so unknown ones still give a total.
  // A span {2, 1} covers two plates and the other four run flat: 1 + 3 gaps, again 1140.
  const row rows[] = {
      {"two batches of three", six, 60, false, kTwoOfThree, 1140, 6},
      {"not batched", six, 60, false, kFlat, 1200, 6},
      {"final change", six, 60, true, kFlat, 1260, 6},
      {"final change, batches unknown", six, 60, true, kNone, 1260, 6},
      {"batches unknown", six, 60, false, kNone, -1, 6},
      {"batches unknown, no gap", six, 0, false, kNone, 900, 6},
      {"batches shorter than the work", six, 60, false, std::vector<batchSpan>{{2, 1}}, 1140, 6},
      {"spans of two sizes", {{"a", 100, 5}}, 10, false, std::vector<batchSpan>{{2, 1}, {3, 1}}, 530, 5},
      {"single plate", {{"a", 500, 1}}, 60, false, kFlat, 500, 1},
      {"single plate, final", {{"a", 500, 1}}, 60, true, kFlat, 560, 1},
      {"single plate, batches unknown", {{"a", 500, 1}}, 60, false, kNone, 500, 1},
      {"nothing", {}, 60, false, kFlat, 0, 0},
      {"nothing, final", {}, 60, true, kFlat, 0, 0},
      {"no copies are ignored", {{"a", 100, 0}, {"b", 100, -2}, {"c", 100, 2}}, 10, false, kFlat, 210, 2},
      {"a line without seconds", {{"a", 100, 1}, {"b", 0, 2}, {"c", 100, 1}}, 10, false, kFlat, -1, 4},
      {"more seconds than fit", {{"a", std::numeric_limits<std::int64_t>::max() / 2, 3}}, 0, false, kFlat, -1, 3},
  };
  for (const auto& r : rows) {
    auto t = calculateTimes(r.in, r.gap, r.final, r.batches);
    EXPECT_EQ(t.total, r.total) << r.what;
    EXPECT_EQ(t.count, r.count) << r.what;
    EXPECT_EQ(t.grams, 0) << r.what;
    EXPECT_EQ(t.gap, r.gap) << r.what;
    EXPECT_EQ(t.final, r.final) << r.what;
  }
}

TEST(calculateTimes, placesEachLineAfterThePlatesBeforeIt) {
  // Zero seconds on "2" means unknown, so the work before each later line is unknown too.
  auto t = calculateTimes({{"0", 100, 2}, {"1", 50, 0}, {"2", 0, 1}, {"3", 30, 3}, {"0", 10, 1}}, 5, false, kFlat);
  ASSERT_EQ(t.runs.size(), 3u);  // "1" prints nothing; the second "0" replaces the first
  EXPECT_EQ(t.runs.count("1"), 0u);
  struct want {
    const char* key;
    std::int64_t before, raw, seconds, copies;
  };
  // `before` counts plates and `raw` sums their print seconds without gaps: "2" starts after 2
  // plates and 2 x 100 s. The last line starts after 2 + 0 + 1 + 3 = 6 plates.
  for (auto w : {want{"2", 2, 200, 0, 1}, want{"3", 3, -1, 30, 3}, want{"0", 6, -1, 10, 1}}) {
    const auto& run = t.runs.at(w.key);
    EXPECT_EQ(run.before, w.before) << w.key;
    EXPECT_EQ(run.raw, w.raw) << w.key;
    EXPECT_EQ(run.seconds, w.seconds) << w.key;
    EXPECT_EQ(run.copies, w.copies) << w.key;
  }
  // The replaced first "0" still counts: 2 + 1 + 3 + 1.
  EXPECT_EQ(t.count, 7);
  EXPECT_EQ(t.total, -1);
}

TEST(finish, eachCopyOfTheWorkedExample) {
  struct row {
    const char* what;
    bool final;
    spans batches;
    std::vector<std::int64_t> done;  // copies 1 to 6
  };
  // In batches, copy 4 ends at 570 + 150 = 720 because no gap precedes it. A final change comes
  // after copy 6 and moves none of these times. With batches unknown, copy 1 is still certain, as
  // nothing comes before it.
  const row rows[] = {
      {"two batches of three", false, kTwoOfThree, {150, 360, 570, 720, 930, 1140}},
      {"not batched", false, kFlat, {150, 360, 570, 780, 990, 1200}},
      {"final change", true, kFlat, {150, 360, 570, 780, 990, 1200}},
      {"batches unknown", false, kNone, {150, -1, -1, -1, -1, -1}},
  };
  for (const auto& r : rows) {
    auto t = calculateTimes({{"a", 150, 6}}, 60, r.final, r.batches);
    for (std::int64_t n = 1; n <= 6; ++n)
      EXPECT_EQ(finish(t, t.runs.at("a"), n), r.done[n - 1]) << r.what << ", copy " << n;
    // The last copy ends the work unless a change follows it.
    if (!r.final && t.total >= 0) {
      EXPECT_EQ(finish(t, t.runs.at("a"), 6), t.total) << r.what;
    }
  }
}

TEST(finish, laterLinesCountThePlatesAndGapsBeforeThem) {
  auto t = calculateTimes({{"a", 100, 2}, {"b", 40, 3}}, 10, false, kFlat);
  const auto& b = t.runs.at("b");
  // The first copy of "b" has two plates and two gaps before it: 200 + 20 + its own 40 s.
  EXPECT_EQ(finish(t, b, 1), 200 + 40 + 2 * 10);
  EXPECT_EQ(finish(t, b, 3), t.total);
}

TEST(finish, unknownWhenAnythingBeforeIsUnknown) {
  auto t = calculateTimes({{"a", 100, 1}, {"b", 0, 1}, {"c", 100, 1}}, 10, false, kFlat);
  EXPECT_EQ(finish(t, t.runs.at("a"), 1), 100);
  EXPECT_EQ(finish(t, t.runs.at("b"), 1), -1);
  EXPECT_EQ(finish(t, t.runs.at("c"), 1), -1);
  EXPECT_EQ(finish(t, t.runs.at("a"), 0), -1);  // copies count from 1

  // The largest value is one more than a multiple of 3, so three copies still fit and the total is
  // known.
  auto huge = calculateTimes({{"a", std::numeric_limits<std::int64_t>::max() / 3, 3}}, 0, false, kFlat);
  EXPECT_EQ(finish(huge, huge.runs.at("a"), 2), std::numeric_limits<std::int64_t>::max() / 3 * 2);
  EXPECT_EQ(finish(huge, huge.runs.at("a"), 4), -1);  // past what a count of seconds holds: unknown, not wrapped
}

}  // namespace
}  // namespace sf::timing
