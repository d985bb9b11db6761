/*
 * Posts add and row actions to the queue and compares the notice with the stored documents
 * afterwards. Successful cases check row order, copies and the plan keys planID, batch and
 * printer, while refused cases compare the state bytes before and after. The row tests start from
 * a prepared three-row queue, rebuilt for each table entry so that one operation cannot shift the
 * indexes of the next.
 */
#include <gtest/gtest.h>

#include "bench.h"

namespace sf::app {
namespace {

// Holds exactly these three keys, so comparing whole rows also catches an unexpected extra key.
json qrow(const std::string& slice, std::int64_t plate, std::int64_t copies) {
  return {{"slice", slice}, {"plate", plate}, {"copies", copies}};
}

// An empty plate adds one copy of each plate. Existing rows are raised rather than repeated, so 99
// posts leave three rows at 99 copies, not 297 rows.
TEST(addQueue, everyPlateCountsUpToNinetyNine) {
  bench b;
  auto id = b.imported(bench::plates({1, 2, 3}));
  for (int i = 0; i < 99; ++i) {
    b.a.notice.clear();
    auto w = b.post("act=addqueue&page=library&id=" + id + "&plate=");
    ASSERT_EQ(b.a.notice, "已加入打印队列。") << i;
    ASSERT_EQ(w.sentHeader().get("Location"), "/?page=library&id=");
  }
  auto full = json::array({qrow(id, 1, 99), qrow(id, 2, 99), qrow(id, 3, 99)});
  EXPECT_EQ(b.docs().Queue["rows"], full);
  auto before = b.stateBytes();
  // Leaving the plate field out also means all plates. This would be the hundredth copy, and the
  // whole post is refused.
  b.post("act=addqueue&page=slice&id=" + id);
  EXPECT_EQ(b.a.notice, "操作未完成：每盘最多 99 次");
  EXPECT_EQ(b.stateBytes(), before);
}

TEST(addQueue, aChosenPlateMustBeInTheFileAndRefusalsChangeNothing) {
  bench b;
  auto id = b.imported(bench::plates({1, 3}));
  auto s = b.docs();
  // This catalog entry has no stored slice behind it, which lets a later post get past the lookup
  // and fail on the file.
  s.Catalog["entries"].push_back({{"id", "GONE"}, {"filename", "gone.3mf"}});
  s.Queue["planID"] = "P";
  s.Queue["batch"] = 2;
  s.Queue["printer"] = "一号机";
  b.save(s);
  struct row {
    std::string id, plate, message;
  };
  // Plate 2 is a valid number but the file holds only 1 and 3, so it gets a different message from
  // -1 and x. The fresh id matches no catalog entry.
  const row refusals[] = {
      {id, "2", "该切片没有此盘号"},
      {id, "-1", "请输入 0 至 2147483647 的整数"},
      {id, "x", "请输入 0 至 2147483647 的整数"},
      {platform::uid(), "1", "切片不存在"},
  };
  auto before = b.stateBytes();
  for (auto& r : refusals) {
    b.post("act=addqueue&page=slice&id=" + r.id + "&plate=" + r.plate);
    EXPECT_EQ(b.a.notice, "操作未完成：" + r.message) << r.plate;
    EXPECT_EQ(b.stateBytes(), before);
  }
  b.post("act=addqueue&page=slice&id=GONE&plate=1");
  EXPECT_TRUE(b.a.notice.starts_with("操作未完成：")) << "the stored file is missing";
  EXPECT_EQ(b.stateBytes(), before);

  // The plate decodes to 3 with a space on either side, and the spaces are ignored. A successful
  // add also drops the plan keys set above, since the queue no longer matches the plan run.
  b.post("act=addqueue&page=slice&id=" + id + "&plate=%203%20");
  s = b.docs();
  EXPECT_EQ(s.Queue["rows"], json::array({qrow(id, 3, 1)}));
  for (auto key : {"planID", "batch", "printer"}) EXPECT_FALSE(s.Queue.contains(key)) << key;
}

// Rows A (copies 5), B and C of one slice's plates 1 to 3, loaded from a plan.
struct queued : bench {
  std::string id = platform::uid();
  // The slice id has no catalog entry; the row operations tested here work on the stored rows
  // without one.
  queued() {
    auto s = docs();
    s.Queue["rows"] = json::array({qrow(id, 1, 5), qrow(id, 2, 1), qrow(id, 3, 1)});
    s.Queue["planID"] = "P";
    s.Queue["batch"] = 0;
    s.Queue["printer"] = "一号机";
    save(s);
  }
  std::vector<std::int64_t> plates() {
    std::vector<std::int64_t> out;
    auto s = docs();
    for (auto& r : s.Queue["rows"]) out.push_back(r["plate"].get<std::int64_t>());
    return out;
  }
};

TEST(queueRows, operationsAndThePlanLink) {
  struct row {
    std::string fields;
    std::vector<std::int64_t> plates;
    bool keepsPlan;
  };
  // Reordering keeps the plan keys, even when a row is already at the end and nothing moves;
  // copying, removing or updating drops them. The target of a move is the final position: 0 to 2
  // turns 1, 2, 3 into 2, 3, 1. A post without op acts as an update.
  const row rows[] = {
      {"op=up&index=1", {2, 1, 3}, true},
      {"op=up&index=0", {1, 2, 3}, true},
      {"op=down&index=2", {1, 2, 3}, true},
      {"op=down&index=0", {2, 1, 3}, true},
      {"op=move&index=0&to=2", {2, 3, 1}, true},
      {"op=move&index=2&to=0", {3, 1, 2}, true},
      {"op=copy&index=0", {1, 1, 2, 3}, false},
      {"op=remove&index=1", {1, 3}, false},
      {"op=update&index=2&copies=%2042", {1, 2, 3}, false},
      {"index=2&copies=7", {1, 2, 3}, false},
  };
  for (auto& r : rows) {
    queued q;
    auto w = q.post("act=row&page=queue&id=&" + r.fields);
    EXPECT_TRUE(q.a.notice.empty()) << r.fields << ": " << q.a.notice;
    EXPECT_EQ(w.sentHeader().get("Location"), "/?page=queue&id=");
    EXPECT_EQ(q.plates(), r.plates) << r.fields;
    EXPECT_EQ(q.docs().Queue.contains("planID"), r.keepsPlan) << r.fields;
    EXPECT_EQ(q.docs().Queue.contains("batch"), r.keepsPlan) << r.fields;
    EXPECT_EQ(q.docs().Queue.contains("printer"), r.keepsPlan) << r.fields;
  }
  queued q;
  q.post("act=row&page=queue&op=copy&index=0");
  auto rows2 = q.docs().Queue["rows"];
  EXPECT_EQ(rows2[0]["copies"], 5);
  EXPECT_EQ(rows2[1], qrow(q.id, 1, 1)) << "the copy has one copy, right after its row";
  // After the copy the plates are 1, 1, 2, 3, so index 2 now means plate 2.
  q.post("act=row&page=queue&op=update&index=2&copies=42");
  EXPECT_EQ(q.docs().Queue["rows"][2]["copies"], 42);
}

TEST(queueRows, outOfRangeValuesChangeNothing) {
  struct row {
    std::string fields, message;
  };
  // Three rows make 2 the highest index, for the target of a move as well. An empty index is
  // refused instead of being read as 0.
  const row rows[] = {
      {"op=up&index=3", "请输入 0 至 2 的整数"},
      {"op=up&index=", "请输入 0 至 2 的整数"},
      {"op=move&index=0&to=3", "请输入 0 至 2 的整数"},
      {"op=update&index=0&copies=0", "请输入 1 至 99 的整数"},
      {"op=update&index=0&copies=100", "请输入 1 至 99 的整数"},
  };
  for (auto& r : rows) {
    queued q;
    auto before = q.stateBytes();
    q.post("act=row&page=queue&" + r.fields);
    EXPECT_EQ(q.a.notice, "操作未完成：" + r.message) << r.fields;
    EXPECT_EQ(q.stateBytes(), before) << r.fields;
  }
}

}  // namespace
}  // namespace sf::app
