// Every refused product and plan action leaves state.json byte for byte as it was, including the ones
// that had already appended a product, a component or a plan in memory.
#include <gtest/gtest.h>

#include "workshop.h"

namespace sf::app {
namespace {

TEST(productionFailures, leaveTheStateFileByteIdentical) {
  // The shop is built so that each row below meets one particular refusal. The cup has A and B
  // from the slice and C bought, so C cannot be a plate's yield, and B cannot be deleted or turned
  // external while the slice yields it.
  workshop w;
  auto cup = w.product("杯垫", {{"B", "printed"}, {"C", "external"}});
  auto slice = w.imported(sliceOf({plate(1, "3600")}), "杯垫.3mf");
  w.associate(cup, slice, "A=1 B=1");
  // This product keeps only the A it starts with, for the row that tries to delete the last
  // component.
  auto single = w.product("单件");
  auto tinted = w.product("彩色");
  // The slice is attached first and A turned red afterwards. The link stays, so the mismatch comes
  // up when a manual plan asks for copies of that plate.
  w.associate(tinted, slice, "A=1");
  w.act({{"act", "component"}, {"page", "product"}, {"id", tinted}, {"code", "A"}, {"qty", "1"}, {"color", "red"}});
  // Three plans of one product, each locked in its own way below: finished, loaded in the queue,
  // or with a batch. They also block deleting the cup.
  auto done = w.plan(cup), queued = w.plan(cup), batched = w.plan(cup);
  ASSERT_EQ(w.notice(), "");
  // These marks are written straight into the documents, which gives the locked plans without
  // exporting or finishing anything. They must be saved before the baseline bytes are read.
  auto s = w.docs();
  for (auto& p : s.Book["plans"])
    if (p["id"] == done) p["finishedUnits"] = 3;
  s.Queue["planID"] = queued;
  s.Book["batches"] = json::array({{{"id", "B1"}, {"plan", batched}}});
  w.save(s);
  // The cache knows a single printer, an X1, so the row naming X1-9 is refused for its model
  // rather than for a missing printer.
  w.a.monitor = account::monitorCache{json::parse(R"({"printers":[{"deviceID":"X1-9","name":"X1C","model":"X1"}]})")};

  // The base fields with some replaced; "color" values are added, as check boxes are.
  auto with = [](fields f, const fields& more) {
    // Fields are replaced in place and new ones go to the end, so act, page and id keep positions
    // 0 to 2. Without the exception for "color", the second of two colours in one row would
    // overwrite the first.
    for (auto& [k, v] : more) {
      bool replaced = false;
      for (auto& [fk, fv] : f)
        if (fk == k && k != "color") fv = v, replaced = true;
      if (!replaced) f.push_back({k, v});
    }
    return f;
  };
  auto product = [&](const std::string& id, const fields& more) {
    return with({{"act", "product"}, {"page", "product"}, {"id", id}, {"name", "新品"}}, more);
  };
  auto component = [&](const fields& more) {
    return with({{"act", "component"}, {"page", "product"}, {"id", cup}, {"code", "D"}, {"qty", "1"}}, more);
  };
  auto plan = [](const std::string& id, const fields& more) { return workshop::planForm(id, more); };
  // Most numeric rows sit one step past a limit, such as 10001, 100, 3601 and 100000001, so a
  // limit moved by one shows up here.
  struct row {
    std::string message;
    fields f;
  } rows[] = {
      {"请输入产品名称", product("", {{"name", " \u3000 "}})},
      {"存在同名产品", product("", {{"name", "杯垫"}})},
      {"请填写有效金额", product("", {{"rate", "abc"}})},
      {"每千克成本最多为 1,000,000 元", product("", {{"rate", "1000001"}})},
      {"色块不存在", product("", {{"color", "black"}, {"color", "missing"}})},
      {"请先创建产品", {{"act", "component"}, {"page", "product"}, {"id", "NONE"}, {"code", "D"}, {"qty", "1"}}},
      {"组件编号应为 A–Z", component({{"code", "1"}})},
      {"请输入 1 至 10000 的整数", component({{"qty", "10001"}})},
      {"该组件仍有关联切片", component({{"code", "B"}, {"source", "external"}})},
      {"色块不存在", component({{"color", "missing"}})},
      {"产品不存在",
       {{"act", "associate"},
        {"page", "product"},
        {"id", ""},
        {"slice", slice},
        {"yields", "A=1"},
        {"confirm", "yes"}}},
      {"请先将切片导入切片管理",
       {{"act", "associate"}, {"page", "product"}, {"id", cup}, {"slice", "x"}, {"yields", "A=1"}, {"confirm", "yes"}}},
      {"这份切片有 1 盘，每盘填写一行产出",
       {{"act", "associate"},
        {"page", "product"},
        {"id", cup},
        {"slice", slice},
        {"yields", "A=1\nB=1"},
        {"confirm", "yes"}}},
      {"请使用 A=2 B=1 的格式",
       {{"act", "associate"},
        {"page", "product"},
        {"id", cup},
        {"slice", slice},
        {"yields", "A:1"},
        {"confirm", "yes"}}},
      {"组件产出、数量或来源无效",
       {{"act", "associate"},
        {"page", "product"},
        {"id", cup},
        {"slice", slice},
        {"yields", "C=1"},
        {"confirm", "yes"}}},
      {"请填写每盘产出并确认配色",
       {{"act", "associate"}, {"page", "product"}, {"id", cup}, {"slice", slice}, {"yields", "A=1"}}},
      {"请确认移除", {{"act", "unlink"}, {"page", "product"}, {"id", cup}, {"slice", slice}, {"confirm", "no"}}},
      {"请确认移除", {{"act", "delcomponent"}, {"page", "product"}, {"id", "NONE"}, {"code", "B"}, {"confirm", "yes"}}},
      {"至少要保留一个组件",
       {{"act", "delcomponent"}, {"page", "product"}, {"id", single}, {"code", "A"}, {"confirm", "yes"}}},
      {"切片 杯垫.3mf 仍引用组件 B",
       {{"act", "delcomponent"}, {"page", "product"}, {"id", cup}, {"code", "B"}, {"confirm", "yes"}}},
      {"请确认删除产品", {{"act", "deleteproduct"}, {"page", "product"}, {"id", cup}, {"confirm", "YES"}}},
      {"已有排产使用此产品", {{"act", "deleteproduct"}, {"page", "product"}, {"id", cup}, {"confirm", "yes"}}},
      {"已完工或已转入队列的计划不能覆盖", plan(done, {})},
      {"已完工或已转入队列的计划不能覆盖", plan(queued, {})},
      {"计划已有生产批次", plan(batched, {})},
      {"请选择产品", plan("", {})},
      {"请选择产品", plan("NONE", {})},
      {"请输入 1 至 10000 的整数", plan(cup, {{"target", "0"}})},
      {"时间格式为 年-月-日 时:分", plan(cup, {{"date", "2027/03/01 08:00"}})},
      {"请指定 A1 打印机", plan(cup, {{"printer", "  "}})},
      {"当前换盘套件仅支持 A1", plan(cup, {{"printer", "X1-9"}})},
      {"请输入 1 至 99 的整数", plan(cup, {{"capacity", "100"}})},
      {"请输入 0 至 3600 的整数", plan(cup, {{"wait", "3601"}})},
      {"请输入 0 至 3600 的整数", plan(cup, {{"change", "-1"}})},
      {"请选择正确的换盘套件", plan(cup, {{"profile", "tk450"}})},
      {"请输入 1 至 100000000 的整数", plan(cup, {{"mode", "manual"}, {"copies_" + slice + "_1", "100000001"}})},
      {"切片和组件配色不匹配", plan(tinted, {{"mode", "manual"}, {"copies_" + slice + "_1", "2"}})},
  };
  // One baseline serves all the rows: once a row writes to the file, that row and those after it
  // fail, so the first failure is the one to read.
  auto before = w.stateBytes();
  for (auto& r : rows) {
    // Page and id are read by position, so a new row has to begin with act, page and id in that
    // order.
    auto page = r.f[1].second;
    auto id = r.f[2].second;
    auto resp = w.act(r.f);
    EXPECT_EQ(w.notice(), "操作未完成：" + r.message) << r.f[0].second << " " << r.message;
    // A refusal still redirects to the posted page and id, even when the id is empty or unknown.
    EXPECT_EQ(resp.sentHeader().get("Location"), "/?page=" + page + "&id=" + id) << r.message;
    // Comparing inside EXPECT_TRUE keeps gtest from printing both files when they differ.
    EXPECT_TRUE(w.stateBytes() == before) << r.message;
  }
  // The first picture is a PNG header plus 8 << 20 = 8388608 bytes, over the limit by the header
  // alone. Only the first entry names std::pair; the second takes its type from it.
  for (auto [bytes, message] : {std::pair{pngHeader(10, 10) + std::string(8 << 20, 'x'), "预览图最多 8 MB"},
                                {std::string("not a picture"), "请选择有效的 JPG 或 PNG 产品图"}}) {
    w.photo("", bytes);
    EXPECT_EQ(w.notice(), std::string("操作未完成：") + message);
    EXPECT_TRUE(w.stateBytes() == before) << message;
  }
}

}  // namespace
}  // namespace sf::app
