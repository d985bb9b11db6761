/*
 * Checks the two steps behind the print time figures: timingFor gathers seconds and grams per
 * plate for one page, and preview combines them with typed form values into a total, a count, a
 * weight and the runs. Tests change the state in a fresh shop first and then call source(), since
 * the source is built from the state as it stands at that call. Throughout, -1 stands for an
 * unknown figure, while 0 is a known result, such as that of an empty queue.
 */
#include <gtest/gtest.h>

#include "platform/ids.h"
#include "store/workspace.h"
#include "support/slice_fixture.h"
#include "support/temp.h"
#include "timing/estimate.h"

namespace sf::timing {
namespace {

using json = nlohmann::json;

// A workspace with three library entries: `stored` keeps its per-plate values in the Catalog, `onDisk`
// lacks them but has its stored slice file (two plates), `lost` lacks both.
struct shop {
  test::tempDir tmp;
  store::workspace ws;
  store::state s = store::defaultState();
  std::string stored = platform::uid(), onDisk = platform::uid(), lost = platform::uid();

  // Only `onDisk` gets a slice file, and its Catalog entry holds empty objects, so values under
  // its id can come from nowhere but the file. The odd inputs are deliberate: a fraction of a
  // second, and a weight given as text in both sources.
  shop() {
    auto opened = store::openWorkspace(store::accountRoot(tmp.path(), "alice"));
    EXPECT_TRUE(opened) << opened.error().message;
    ws = *opened;
    test::sliceShape shape;
    shape.plates = {test::plateShape{.number = 1, .prediction = "1200.9", .weight = "10.5"},
                    test::plateShape{.number = 2, .prediction = "600", .weight = "4"}};
    test::writeSlice(ws.slice(onDisk), shape);
    s.Catalog["entries"] = json::array({
        {{"id", stored}, {"plateSeconds", {{"1", 1000}, {"2", 2000.7}}}, {"plateGrams", {{"1", 2.5}, {"2", "3.25"}}}},
        {{"id", onDisk}, {"plateSeconds", json::object()}, {"plateGrams", json::object()}},
        {{"id", lost}},
    });
  }

  // Rows are named by their position, so the first pair becomes run "0" and is overridden by the
  // form field qty_0. `copies` is indexed in step with `plates` and must be at least as long.
  void queue(std::vector<std::pair<std::string, std::int64_t>> plates, std::vector<std::int64_t> copies) {
    auto rows = json::array();
    for (std::size_t i = 0; i < plates.size(); ++i)
      rows.push_back({{"slice", plates[i].first}, {"plate", plates[i].second}, {"copies", copies[i]}});
    s.Queue["rows"] = rows;
  }

  // A failed lookup is recorded and an empty source returned, so the dereference is never reached
  // without a value. Product and plan are null here; tests that need them call timingFor
  // themselves.
  timingSource source(std::string_view page = "queue") {
    auto src = timingFor(ws, page, s, nullptr, nullptr);
    EXPECT_TRUE(src.has_value());
    return src ? *src : timingSource{};
  }
};

TEST(timingFor, gathersPlateValuesFromTheCatalogElseTheStoredFile) {
  shop t;
  // Plate 1 of `onDisk` is not queued, yet it is expected below: opening a slice file brings in
  // both of its plates. The id "../escape" names no entry and must add nothing, just like `lost`.
  t.queue({{t.stored, 1}, {t.onDisk, 2}, {t.lost, 1}, {t.stored, 2}, {"../escape", 1}}, {1, 1, 1, 1, 1});
  auto src = t.source();
  EXPECT_EQ(src.page, "queue");
  // Fractions of a second are cut off, not rounded: 2000.7 gives 2000 and 1200.9 gives 1200.
  EXPECT_EQ(src.seconds,
            (std::map<std::string, std::int64_t>{
                {t.stored + "_1", 1000}, {t.stored + "_2", 2000}, {t.onDisk + "_1", 1200}, {t.onDisk + "_2", 600}}));
  // Weights keep their fraction, and the text "3.25" in the Catalog counts the same as a number.
  EXPECT_EQ(src.grams,
            (std::map<std::string, double>{
                {t.stored + "_1", 2.5}, {t.stored + "_2", 3.25}, {t.onDisk + "_1", 10.5}, {t.onDisk + "_2", 4}}));
  EXPECT_EQ(src.s.Queue, t.s.Queue);
}

TEST(timingFor, pagesWithoutATimeline) {
  shop t;
  json product = {{"id", "P"}}, plan = {{"id", "L"}};
  // Page names match exactly, so "Queue" with a capital is refused just like the empty name, even
  // though a product and a plan are supplied.
  for (const char* page : {"monitor", "slice", "history", "", "Queue"})
    EXPECT_FALSE(timingFor(t.ws, page, t.s, &product, &plan)) << page;
  // The queue names a plate whose file could be read, so the empty `seconds` below shows that the
  // page decides, not a lack of data.
  t.queue({{t.onDisk, 1}}, {1});
  for (const char* page : {"planner", "plan"}) {
    auto src = timingFor(t.ws, page, t.s, &product, &plan);
    ASSERT_TRUE(src) << page;
    EXPECT_EQ(src->product, product);
    EXPECT_EQ(src->plan, plan);
    EXPECT_TRUE(src->seconds.empty()) << page;  // these pages never open slice files
  }
}

TEST(preview, queueFigures) {
  shop t;
  t.queue({{t.stored, 1}, {t.stored, 2}}, {2, 3});  // 2 x 1000 s, 3 x 2000 s; 2 x 2.5 g, 3 x 3.25 g
  t.s.Queue["options"]["waitSeconds"] = 30;
  struct row {
    const char* what;
    formValues form;
    // Both are plain integers, so a swapped pair would still compile; the order here is total,
    // then count.
    std::int64_t total, count;
    double grams;
  };
  // A field qty_N replaces the copies of row N alone. With qty_1 at 1 the work is 2 x 1000 + 1 x
  // 2000 = 4000 s for 3 copies, with 2 waits of 30 s between them, so 4060 s, and the weight is 5
  // + 3.25 = 8.25 g. Typed counts pass at 99 and fail at 0 and 100; a bad one makes all the
  // figures unknown instead of falling back to the stored count.
  const row rows[] = {
      {"stored options", {}, 8000 + 4 * 30, 5, 14.75},
      {"typed repeat count", {{"qty_1", {"1"}}}, 4000 + 2 * 30, 3, 8.25},
      {"typed count with spaces and sign", {{"qty_0", {" +99 "}}}, 99000 + 6000 + 101 * 30, 102, 257.25},
      {"typed count 0", {{"qty_0", {"0"}}}, -1, -1, -1},
      {"typed count 100", {{"qty_0", {"100"}}}, -1, -1, -1},
      {"typed count not a number", {{"qty_0", {"2x"}}}, -1, -1, -1},
      {"typed count empty", {{"qty_0", {""}}}, -1, -1, -1},
      {"live wait", {{"liveOptions", {"1"}}, {"wait", {"60"}}}, 8000 + 4 * 60, 5, 14.75},
      {"live wait empty", {{"liveOptions", {"1"}}}, 8000, 5, 14.75},
      {"live wait 3600", {{"liveOptions", {"1"}}, {"wait", {"3600"}}}, 8000 + 4 * 3600, 5, 14.75},
      {"live wait 3601", {{"liveOptions", {"1"}}, {"wait", {"3601"}}}, -1, -1, -1},
      {"live wait -5", {{"liveOptions", {"1"}}, {"wait", {"-5"}}}, -1, -1, -1},
      {"live final", {{"liveOptions", {"1"}}, {"wait", {"10"}}, {"final", {"yes"}}}, 8000 + 5 * 10, 5, 14.75},
      {"wait without liveOptions is ignored", {{"wait", {"3601"}}}, 8000 + 4 * 30, 5, 14.75},
  };
  for (const auto& r : rows) {
    auto p = preview(t.source(), r.form);
    EXPECT_EQ(p.total, r.total) << r.what;
    EXPECT_EQ(p.count, r.count) << r.what;
    EXPECT_DOUBLE_EQ(p.grams, r.grams) << r.what;
    // Bad input leaves no runs at all, so no row can show a finish time worked out from half a
    // form.
    EXPECT_EQ(p.runs.empty(), r.count < 0) << r.what;
  }
}

TEST(preview, storedFinalSwapAndThePlanChangeTime) {
  shop t;
  t.queue({{t.stored, 1}}, {3});
  std::string plan = platform::uid();
  t.s.Book["plans"] = json::array({{{"id", plan}, {"machine", {{"changeSeconds", 45}}}}});
  t.s.Queue["planID"] = plan;
  t.s.Queue["options"]["waitSeconds"] = 15;
  t.s.Queue["options"]["finalSwap"] = true;
  // The gap is the stored wait plus the plan's change time, 15 + 45 = 60 s. With the final swap
  // each of the 3 copies is followed by one, hence 3 gaps and not 2.
  EXPECT_EQ(preview(t.source(), {}).total, 3000 + 3 * 60);
  t.s.Queue["options"]["finalSwap"] = "true";  // only the boolean counts
  EXPECT_EQ(preview(t.source(), {}).total, 3000 + 2 * 60);
  // Added up as it stands, the gap would be 15 - 100 = -85 s and the total a believable 2830 s, so
  // the test insists on unknown.
  t.s.Book["plans"][0]["machine"]["changeSeconds"] = -100;  // damaged: not a shorter change
  EXPECT_EQ(preview(t.source(), {}).total, -1);
}

TEST(preview, emptyQueue) {
  shop t;
  // No rows is a known amount of work, so the figures are 0 and not -1.
  auto p = preview(t.source(), {});
  EXPECT_EQ(p.total, 0);
  EXPECT_EQ(p.count, 0);
  EXPECT_EQ(p.grams, 0);
  EXPECT_TRUE(p.runs.empty());
}

TEST(preview, aMissingSliceMakesItsRowAndLaterRowsUnknown) {
  shop t;
  // The unknown plate sits in the middle on purpose: row 0 keeps its times, while row 2 loses them
  // although its own seconds are known, because its start depends on row 1. The count needs no
  // seconds and stays 2 + 1 + 1 = 4.
  t.queue({{t.stored, 1}, {t.lost, 1}, {t.onDisk, 1}}, {2, 1, 1});
  auto p = preview(t.source(), {});
  EXPECT_EQ(p.count, 4);
  EXPECT_EQ(p.total, -1);
  EXPECT_LT(p.grams, 0);
  EXPECT_EQ(finish(p, p.runs.at("0"), 2), 2000);
  EXPECT_EQ(finish(p, p.runs.at("1"), 1), -1);
  EXPECT_EQ(finish(p, p.runs.at("2"), 1), -1);
}

TEST(preview, rowsThatPrintNothingAddNoWeight) {
  shop t;
  // `lost` has no known weight, but with 0 copies that must not turn the sum into unknown.
  // Likewise -4 copies must not subtract 13 g; what remains is 2 x 2.5 = 5 g and the single run
  // "0".
  t.queue({{t.stored, 1}, {t.lost, 1}, {t.stored, 2}}, {2, 0, -4});
  auto p = preview(t.source(), {});
  EXPECT_EQ(p.count, 2);
  EXPECT_DOUBLE_EQ(p.grams, 5);
  EXPECT_EQ(p.runs.size(), 1u);
}

TEST(preview, neverReadsTheDisk) {
  shop t;
  t.queue({{t.onDisk, 1}, {t.onDisk, 2}}, {1, 2});
  // The order matters: the source is gathered while the slice files exist, and the folder goes
  // before preview runs. The typed 3 then replaces the stored 2, giving 1200 + 1800 s and 10.5 + 3
  // x 4 g.
  auto src = t.source("library");
  std::filesystem::remove_all(t.ws.dir / "slices");
  auto p = preview(src, {{"qty_1", {"3"}}});
  EXPECT_EQ(p.total, 1200 + 3 * 600);
  EXPECT_DOUBLE_EQ(p.grams, 10.5 + 12);
}

// What the planner and plan pages give without the records they need; their figures with real plans are
// tested over the rendered pages (tests/desktop/plan_timeline_test.cpp).
TEST(preview, planPagesWithoutTheirRecords) {
  shop t;
  json empty = {{"id", "L"}, {"runs", json::array()}, {"machine", {{"capacity", 5}, {"wait", 60}}}};
  // The run names a plate the Catalog has 1000 s for, so the -1 expected below comes from the
  // missing product and not from a missing time.
  json orphan = {{"id", "L"},
                 {"product", "gone"},
                 {"runs", json::array({{{"id", {{"slice", t.stored}, {"plate", 1}}}, {"copies", 2}}})},
                 {"machine", {{"capacity", 5}, {"wait", 60}}}};
  json product = {{"id", "P"}, {"assembly", json::array()}};
  formValues planner = {{"target", {"10"}}, {"capacity", {"5"}}, {"wait", {"0"}}, {"change", {"0"}}};
  struct row {
    const char* what;
    const char* page;
    const json* product;
    const json* plan;
    formValues form;
    // Count comes before total here, the reverse of the table in queueFigures.
    std::int64_t count, total;
  };
  const row rows[] = {
      {"a plan with no runs", "plan", nullptr, &empty, {}, 0, 0},
      // Its product is gone, so its plates' seconds are unknown; the plates are still counted.
      {"a plan whose product is gone", "plan", nullptr, &orphan, {}, 2, -1},
      {"the plan page without a plan", "plan", nullptr, nullptr, {}, -1, -1},
      {"the planner without a product", "planner", nullptr, nullptr, planner, -1, -1},
      {"the planner with empty fields", "planner", &product, nullptr, {}, -1, -1},
      {"a product no plate can make", "planner", &product, nullptr, planner, 0, 0},
  };
  for (const auto& r : rows) {
    auto src = timingFor(t.ws, r.page, t.s, r.product, r.plan);
    // timingFor succeeds even with a null product and plan; it is preview that answers -1 for
    // them. The fatal check guards the dereference below.
    ASSERT_TRUE(src) << r.what;
    auto p = preview(*src, r.form);
    EXPECT_EQ(p.count, r.count) << r.what;
    EXPECT_EQ(p.total, r.total) << r.what;
  }
}

}  // namespace
}  // namespace sf::timing
