/*
 * Exports a small queue through the posted form and checks what is left in the documents and in
 * the outputs directory. A successful export stores the options, files a batch and writes one
 * output, tied together by the batch id. A refused one must leave the stored bytes and the
 * directory as they were. Saving the settings alone goes through the same form but makes no
 * output.
 */
#include <gtest/gtest.h>

#include "app/actions.h"
#include "app/handlers.h"
#include "app/router.h"
#include "app/session.h"
#include "desk.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ids.h"
#include "store/documents.h"
#include "store/workspace.h"
#include "support/slice_fixture.h"
#include "support/temp.h"

namespace sf::app {
namespace {

using json = nlohmann::json;

// A signed-in desk with one two-plate slice file and a queue that prints plate 1 twice and plate 2
// once. That makes 2 + 1 = 3 plates, the number in the batch name. The slice's id links the file,
// the catalog entry and the queue rows.
struct shop : desk {
  std::string slice = platform::uid();

  shop() {
    signIn("carol");
    test::sliceShape shape;
    shape.plates = {test::plateShape{}, test::plateShape{}};
    // The second queue row asks for plate 2, so the slice file needs a plate with that number.
    shape.plates[1].number = 2;
    test::writeSlice(a.work->slice(slice), shape);
    auto s = docs();
    s.Catalog["entries"] = json::array({{{"id", slice}, {"filename", "支架.gcode.3mf"}}});
    s.Queue["rows"] =
        json::array({{{"slice", slice}, {"plate", 1}, {"copies", 2}}, {{"slice", slice}, {"plate", 2}, {"copies", 1}}});
    save(s);
  }
  std::vector<std::string> outputs() {
    std::vector<std::string> names;
    auto list = platform::listDir(a.work->dir / "outputs");
    for (auto& e : *list) names.push_back(e.name);
    return names;
  }
  http::memoryResponse exportWith(const std::string& fields) { return post("act=export&page=queue&id=&" + fields); }
  // As the queue form's 保存换盘设置 button sends it: the form's action, then the button's own.
  http::memoryResponse saveOptionsWith(const std::string& fields) {
    // The body carries act twice, export first and exportOptions last. The settings test expects
    // no output, so the last value has to win.
    return post("act=export&page=queue&id=&" + fields + "&act=exportOptions");
  }
};

TEST(exportAction, filesTheOutputAsABatchAndGoesToTheResultPage) {
  shop x;
  auto w = x.exportWith("profile=tk450-mechanical&wait=30&skipHeadDetection=yes");
  ASSERT_EQ(w.code(), 303) << x.a.notice;
  EXPECT_TRUE(x.a.notice.empty()) << x.a.notice;
  auto s = x.docs();
  ASSERT_EQ(s.Book["batches"].size(), 1u);
  auto& b = s.Book["batches"][0];
  std::string id = b["id"];
  EXPECT_EQ(w.sentHeader().get("Location"), "/?page=result&id=" + id);
  EXPECT_EQ(b["name"], id.substr(0, 8) + "-3盘.gcode.3mf");
  EXPECT_EQ(b["state"], "已导出");
  EXPECT_EQ(b["archived"], true);
  EXPECT_EQ(b["rows"], s.Queue["rows"]);
  EXPECT_EQ(b["accepted"], json::object());
  // The queue has no planID here, so the batch must not carry a plan key at all.
  EXPECT_FALSE(b.contains("plan"));
  // Boxes missing from the form are stored as false, while a missing bed leaves no bedTarget key.
  EXPECT_EQ(
      s.Queue["options"],
      (json{{"profile", "tk450-mechanical"}, {"finalSwap", false}, {"skipHeadDetection", true}, {"waitSeconds", 30}}));
  EXPECT_EQ(b["options"], s.Queue["options"]);
  EXPECT_EQ(x.outputs(), (std::vector<std::string>{id + ".3mf"}));
  auto program = test::readMember(x.a.work->output(id), "Metadata/plate_1.gcode");
  ASSERT_TRUE(program);
  std::size_t blocks = 0;
  // Counts the change marks, searching on from one past the last hit. Three plates need changes
  // after the first and the second only, as finalSwap is off.
  for (auto p = program->find(";start change plate"); p != std::string::npos;
       p = program->find(";start change plate", p + 1))
    ++blocks;
  EXPECT_EQ(blocks, 2u) << "three plates, no change after the last";
}

TEST(exportAction, settingsOnlyStoreCheckedOptions) {
  shop x;
  auto s = x.docs();
  // The key must be gone after the save, so the options are replaced as a whole and not merged.
  s.Queue["options"]["someOldKey"] = 1;
  x.save(s);
  x.saveOptionsWith("profile=tk450-electric&bed=60&final=yes");
  EXPECT_TRUE(x.a.notice.empty()) << x.a.notice;
  EXPECT_EQ(
      x.docs().Queue["options"],
      (json{{"profile", "tk450-electric"}, {"finalSwap", true}, {"skipHeadDetection", false}, {"bedTarget", 60}}));
  EXPECT_TRUE(x.outputs().empty());

  auto before = x.stateBytes();
  // The bed value is out of range, and the earlier 60 has to survive the refusal.
  x.saveOptionsWith("profile=tk450-electric&bed=200");
  EXPECT_EQ(x.a.notice, "操作未完成：热床或等待时间不在允许范围内");
  EXPECT_EQ(x.stateBytes(), before);
}

TEST(exportAction, refusalsLeaveNoBatchAndNoOutput) {
  struct row {
    std::string name;
    std::function<void(store::state&)> change;
    std::string body;
    std::string message;
  };
  std::string plan = platform::uid();
  // Each row spoils one thing in an otherwise exportable shop, either in the documents or in the
  // form, and names the message expected for it.
  const row rows[] = {
      {"unknown slice",
       [](store::state& s) {
         s.Queue["rows"].push_back({{"slice", platform::uid()}, {"plate", 1}, {"copies", 1}});
       },
       "profile=tk450-electric", "队列包含未知切片"},
      {"empty queue", [](store::state& s) { s.Queue["rows"] = json::array(); }, "profile=tk450-electric",
       "打印队列为空"},
      {"copies out of range", [](store::state& s) { s.Queue["rows"][0]["copies"] = 100; }, "profile=tk450-electric",
       "盘数或输出位置无效"},
      {"missing plate", [](store::state& s) { s.Queue["rows"][0]["plate"] = 7; }, "profile=tk450-electric",
       "队列包含不存在的盘"},
      {"wrong profile", [](store::state&) {}, "profile=tk999", "请选择正确的换盘套件"},
      {"bad wait", [](store::state&) {}, "profile=tk450-electric&wait=00", "请输入 1 至 3600 的整数"},
      {"plan machine differs",
       [&](store::state& s) {
         // The profile equals the form's. The capacity of 2 is below the queue's 3 plates, whereas
         // the matching plan in the next test has room for 8 and agrees on finalSwap.
         s.Book["plans"] = json::array({{{"id", plan}, {"machine", {{"profile", "tk450-electric"}, {"capacity", 2}}}}});
         s.Queue["planID"] = plan;
       },
       "profile=tk450-electric", "队列设置与指定机器不一致"},
  };
  for (auto& r : rows) {
    shop x;
    auto s = x.docs();
    r.change(s);
    x.save(s);
    // Taken after the spoiled documents are saved, so the comparison covers the export alone.
    auto before = x.stateBytes();
    auto w = x.exportWith(r.body);
    EXPECT_EQ(w.sentHeader().get("Location"), "/?page=queue&id=") << r.name;
    EXPECT_EQ(x.a.notice, "操作未完成：" + r.message) << r.name;
    EXPECT_EQ(x.stateBytes(), before) << r.name;
    EXPECT_TRUE(x.outputs().empty()) << r.name;
  }
}

TEST(exportAction, aQueueFromAMatchingPlanRecordsThePlan) {
  shop x;
  std::string plan = platform::uid();
  auto s = x.docs();
  s.Book["plans"] = json::array({{{"id", plan},
                                  {"printerID", "DEV1"},
                                  {"machine", {{"profile", "tk450-electric"}, {"capacity", 8}, {"finalSwap", true}}}}});
  s.Queue["planID"] = plan;
  s.Queue["printer"] = "一号机";
  // Zero is a real index and must reach the batch; a missing key would read as null, which does
  // not equal 0.
  s.Queue["batch"] = 0;
  x.save(s);
  x.exportWith("profile=tk450-electric&final=yes");
  EXPECT_TRUE(x.a.notice.empty()) << x.a.notice;
  auto b = x.docs().Book["batches"][0];
  EXPECT_EQ(b["plan"], plan);
  EXPECT_EQ(b["printer"], "一号机");
  // The device id comes from the plan's printerID, while the printer's name above comes from the
  // queue.
  EXPECT_EQ(b["deviceID"], "DEV1");
  EXPECT_EQ(b["index"], 0);
}

}  // namespace
}  // namespace sf::app
