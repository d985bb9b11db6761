/*
 * Checks how a history entry is built from a batch, renewed when the batch is opened again, given
 * its thumbnails and marked as printed. The tests of historyOpen and historyPreviews call the
 * library directly on JSON made by batchOf, and only the latter need a bench, since thumbnails are
 * read from stored slices. The last two tests post forms instead, and compare the saved state byte
 * for byte to show that a refused action wrote nothing.
 */
#include "library/history.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "bench.h"

namespace sf::app {
namespace {

// The fixed created time of 1000 comes back as generatedAt in the history entry, and finalSwap
// decides whether the last plate counts as a change too.
json batchOf(const std::string& id, json rows, bool finalSwap) {
  return {{"id", id},
          {"created", 1000},
          {"rows", std::move(rows)},
          {"options", {{"profile", "tk450-mechanical"}, {"finalSwap", finalSwap}}}};
}

TEST(historyOpen, swapsCountThePlateChanges) {
  struct row {
    std::vector<std::int64_t> copies;
    bool finalSwap;
    std::int64_t swaps;
  };
  // Swaps are the total copies less one, plus one with a final swap: 3 + 2 copies give 4 or 5.
  // With nothing to print the count stays 0, even with a final swap, and never drops to -1.
  const row rows[] = {{{3, 2}, false, 4}, {{3, 2}, true, 5}, {{0}, false, 0},
                      {{0}, true, 0},     {{}, false, 0},    {{1}, false, 0}};
  for (auto& r : rows) {
    json list = json::array();
    for (auto c : r.copies) list.push_back({{"slice", "S"}, {"plate", 1}, {"copies", c}});
    store::state s = store::defaultState();
    auto h = library::historyOpen(s, batchOf("B", list, r.finalSwap), "/out/B.3mf", 5000);
    EXPECT_EQ(h[0]["swaps"], r.swaps) << r.copies.size() << " " << r.finalSwap;
  }
}

TEST(historyOpen, renewalMovesToTheFrontAndKeepsPrintedAt) {
  store::state s = store::defaultState();
  s.Catalog["entries"] = json::array({{{"id", "S1"}, {"filename", "f.3mf"}, {"customName", "支架"}}});
  // B starts behind OTHER and is already printed. Opening it again must replace this entry, not
  // add a second one: openedAt goes from 20 to 5000 while printedAt stays 30.
  s.History = json::array({{{"id", "OTHER"}, {"openedAt", 10}}, {{"id", "B"}, {"openedAt", 20}, {"printedAt", 30}}});
  // Covers loosely typed rows and a slice that left the catalog. The text plate "2" stays text,
  // and GONE gets an empty name. JSON numbers compare by value, so 3.0 and 3 are equal in the
  // check below. Swaps are 3 + 1 - 1 = 3.
  auto rows = json::array(
      {{{"slice", "S1"}, {"plate", "2"}, {"copies", 3.0}}, {{"slice", "GONE"}, {"plate", 1}, {"copies", 1}}});
  auto h = library::historyOpen(s, batchOf("B", rows, false), "/out/B.3mf", 5000);
  ASSERT_EQ(h.size(), 2u);
  EXPECT_EQ(h[1]["id"], "OTHER");
  EXPECT_EQ(h[0], (json{{"id", "B"},
                        {"path", "/out/B.3mf"},
                        {"generatedAt", 1000},
                        {"openedAt", 5000},
                        {"printedAt", 30},
                        {"profile", "tk450-mechanical"},
                        {"swaps", 3},
                        {"items", json::array({{{"id", 1}, {"name", "支架"}, {"plate", "2"}, {"count", 3}},
                                               {{"id", 2}, {"name", ""}, {"plate", 1}, {"count", 1}}})}}));
}

TEST(historyPreviews, fillsMissingThumbnailsFromTheStoredSlices) {
  bench b;
  test::sliceShape shape = bench::plates({1, 2});
  // Plate 2 loses its small thumbnail and gets only a large one, so its preview can only come from
  // the fallback.
  shape.plates[1].thumbnails = false;
  shape.extraMembers = {{"Metadata/plate_2.png", "large two"}};
  auto id = b.imported(shape);
  auto batch = batchOf("B",
                       json::array({{{"slice", id}, {"plate", 1}, {"copies", 1}},
                                    {{"slice", id}, {"plate", 2}, {"copies", 1}},
                                    {{"slice", id}, {"plate", 1}, {"copies", 1}},
                                    {{"slice", id}, {"plate", 1}, {"copies", 1}},
                                    {{"slice", "not-an-id"}, {"plate", 1}, {"copies", 1}}}),
                       false);
  // Items and batch rows are paired by position, not by plate: the fourth item asks for plate 3
  // but meets a row for plate 1 and gets nothing. The sixth item has no row at all.
  json entry = {{"items", json::array({{{"plate", 1}},
                                       {{"plate", 2}},
                                       {{"plate", 1}, {"preview", "kept"}},
                                       {{"plate", 3}},
                                       {{"plate", 1}},
                                       {{"plate", 1}}})}};
  library::historyPreviews(*b.a.work, entry, &batch);
  auto& items = entry["items"];
  EXPECT_EQ(items[0]["preview"], base::base64Encode(test::thumbnailBytes(1, "small")));
  EXPECT_EQ(items[1]["preview"], base::base64Encode("large two")) << "no small thumbnail: the large one";
  EXPECT_EQ(items[2]["preview"], "kept");
  EXPECT_FALSE(items[3].contains("preview")) << "the item's plate differs from the row's";
  EXPECT_FALSE(items[4].contains("preview")) << "the row's slice is no identifier";
  EXPECT_FALSE(items[5].contains("preview")) << "the batch has no such row";

  // Without a batch there is nothing to look thumbnails up in, so the entry stays as it is, gaps
  // included.
  json untouched = entry;
  library::historyPreviews(*b.a.work, entry, nullptr);
  EXPECT_EQ(entry, untouched);
}

TEST(printedAction, marksTheEntryAndRefusesPrunedOnes) {
  bench b;
  auto s = b.docs();
  auto now = platform::appleNow();
  // B1 is well inside the history period and B2 five seconds past it. Saving keeps both; the
  // action on B1 then drops B2, which leaves one entry.
  s.History = json::array({{{"id", "B1"}, {"openedAt", now - 100}, {"printedAt", 1}},
                           {{"id", "B2"}, {"openedAt", now - store::kHistorySeconds - 5}}});
  b.save(s);
  b.post("act=printed&page=history&id=B1");
  EXPECT_TRUE(b.a.notice.empty()) << b.a.notice;
  auto h = b.docs().History;
  ASSERT_EQ(h.size(), 1u);
  // The clock may move on between the two readings, so the new time is only required to be no
  // earlier than now. The old value 1 would fail.
  EXPECT_GE(h[0]["printedAt"].get<std::int64_t>(), now);

  auto before = b.stateBytes();
  auto w = b.post("act=printed&page=history&id=B2");
  EXPECT_EQ(b.a.notice, "操作未完成：日志已过期");
  EXPECT_EQ(w.sentHeader().get("Location"), "/?page=history&id=B2");
  EXPECT_EQ(b.stateBytes(), before);
}

TEST(openAction, refusesBatchesThatAreMissingOrNotArchived) {
  bench b;
  auto s = b.docs();
  // Only the boolean true counts as archived: false, the text "true" and the absent B3 all get the
  // same refusal.
  s.Book["batches"] = json::array({{{"id", "B1"}, {"archived", false}}, {{"id", "B2"}, {"archived", "true"}}});
  b.save(s);
  auto before = b.stateBytes();
  for (auto id : {"B1", "B2", "B3"}) {
    b.post(std::string("act=open&page=result&id=") + id);
    EXPECT_EQ(b.a.notice, "操作未完成：未找到归档成品") << id;
  }
  EXPECT_EQ(b.stateBytes(), before);
}

}  // namespace
}  // namespace sf::app
