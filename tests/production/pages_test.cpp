// The planner and plan pages as the shell reads them: the planner's form, filled in and posted as the
// window would post it, makes the plan; the plan page shows the summary, the batches and the load form.
#include <gtest/gtest.h>

#include <map>

#include "http/url.h"
#include "page/page.h"
#include "shop.h"

namespace sf::app {
namespace {

// Posts the form of `page` that holds the button `button`, with some fields typed over.
http::memoryResponse submit(workshop& w, const std::string& page, const std::string& button,
                            const std::map<std::string, std::string>& typed) {
  auto model = page::buildDesktopPage(page);
  EXPECT_TRUE(model) << (model ? "" : model.error().message);
  if (!model) return {};
  const page::control* pressed = nullptr;
  for (auto& c : model->controls)
    if (c->kind == "button" && c->label == button) pressed = c.get();
  EXPECT_TRUE(pressed && pressed->form) << button;
  if (!pressed || !pressed->form) return {};
  auto values = page::formValues(*pressed->form, pressed, [&](const page::control& c) {
    auto it = typed.find(c.name);
    return it == typed.end() ? page::initialValues(c) : std::vector<std::string>{it->second};
  });
  values.erase("csrf");
  w.a.notice.clear();
  return w.post(http::encodeValues(values));
}

TEST(productionPages, plannerFormMakesThePlanThePlanPageShowsIt) {
  workshop w;
  w.a.monitor =
      account::monitorCache{json::parse(R"({"printers":[{"deviceID":"A1-7","name":"七号机","model":"A1"}]})")};
  auto id = w.product("书挡", {{"B", "printed"}});
  auto slice = w.imported(sliceOf({plate(1, "3600"), plate(2, "1800")}), "书挡.3mf");
  w.associate(id, slice, "A=1\nB=2");
  ASSERT_EQ(w.notice(), "");

  auto planner = w.get("/?page=planner&id=" + id).body();
  EXPECT_NE(planner.find("data-time-stop=\"" + slice + "_2\""), std::string::npos);
  auto resp = submit(w, planner, "保存计划",
                     {{"target", "4"},
                      {"printer", "A1-7"},
                      {"capacity", "3"},
                      {"change", "120"},
                      {"wait", "0"},
                      {"mode", "manual"},
                      {"copies_" + slice + "_1", "4"},
                      {"copies_" + slice + "_2", "2"}});
  ASSERT_EQ(w.notice(), "");
  auto location = resp.sentHeader().get("Location");
  ASSERT_TRUE(location.starts_with("/?page=plan&id=")) << location;
  auto planID = location.substr(location.find("id=") + 3);
  auto plan = w.planRecord(planID);
  EXPECT_EQ(plan["printer"], "七号机");
  EXPECT_EQ(plan["initialStock"], json::object()) << "the stock option is on by default";
  EXPECT_EQ(plan["runs"].size(), 2u);

  // 6 plates in racks of 3: [P1 × 3], then [P1 × 1, P2 × 2]; 4 changes of 120 s.
  auto page = w.get(location).body();
  EXPECT_NE(page.find("<h1 data-time-title>书挡 · 生产计划</h1>"), std::string::npos);
  EXPECT_NE(page.find("<p>6 盘 · 5.1 小时 · 2 批　A 4/4　B 4/4</p>"), std::string::npos) << page;
  auto model = page::buildDesktopPage(page);
  ASSERT_TRUE(model);
  const page::control* batch = nullptr;
  for (auto& c : model->controls)
    if (c->name == "batch") batch = c.get();
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->choices.size(), 2u);
  EXPECT_EQ(batch->choices[1].value, "2");
  bool loadAct = false;
  for (auto* f : batch->form->fields) loadAct |= f->name == "act" && f->value == "loadplan";
  EXPECT_TRUE(loadAct);

  // Editing through the planner: it opens in manual mode with the runs, and saving keeps the plan's id.
  auto editor = w.get("/?page=planner&id=" + planID).body();
  EXPECT_NE(editor.find("编辑生产计划"), std::string::npos);
  resp = submit(w, editor, "保存计划", {{"copies_" + slice + "_2", "0"}, {"target", "4"}});
  EXPECT_EQ(w.notice(), "");
  EXPECT_EQ(resp.sentHeader().get("Location"), location);
  plan = w.planRecord(planID);
  ASSERT_EQ(plan["runs"].size(), 1u) << "0 copies drop the plate";
  EXPECT_EQ(plan["printerID"], "A1-7") << "the planner offers the device, not its display name";
  EXPECT_EQ(plan["printer"], "七号机");
  page = w.get(location).body();
  EXPECT_NE(page.find("<p>4 盘 · 4.1 小时 · 2 批　A 4/4　B 0/4</p>"), std::string::npos) << page;
  EXPECT_EQ(page.find("载入打印队列"), std::string::npos) << "B is not covered: nothing to load";
}

// The plan, batch and stock pages' forms, pressed as the window presses them: load, accept, retry, stock,
// price, reserve, finish and remove each do their work.
TEST(productionPages, planBatchAndStockFormsRunTheLoop) {
  shop w;
  auto id = w.manual(5, 2, 7);
  auto plan = "/?page=plan&id=" + id;
  auto resp = submit(w, w.get(plan).body(), "载入打印队列", {{"confirm", "yes"}});
  EXPECT_EQ(w.notice(), "");
  EXPECT_EQ(resp.sentHeader().get("Location"), "/?page=queue&id=");
  EXPECT_EQ(w.docs().Queue["planID"], id);
  auto batch = w.exportQueue();
  ASSERT_FALSE(batch.empty());

  // The user counts 3 good of 5 in the first row, all 2 in the second.
  auto page = w.get("/?page=batch&id=" + batch).body();
  EXPECT_NE(page.find("<h1>批次验收</h1>"), std::string::npos);
  EXPECT_NE(page.find("杯垫 · 第 1 批"), std::string::npos) << page;
  submit(w, page, "记录验收", {{"accepted_0", "3"}, {"accepted_1", "2"}});
  EXPECT_EQ(w.notice(), "");
  EXPECT_EQ(w.stock(w.keyA), 18);
  page = w.get("/?page=batch&id=" + batch).body();
  EXPECT_EQ(page.find("记录验收"), std::string::npos) << "an accepted batch offers the retry instead";
  EXPECT_NE(page.find("<td>3</td>"), std::string::npos) << page;
  resp = submit(w, page, "重打未合格的盘", {{"confirm", "yes"}});
  EXPECT_EQ(w.notice(), "");
  EXPECT_EQ(w.docs().Queue["rows"][0]["copies"], 2);

  auto stock = w.get("/?page=stock").body();
  EXPECT_NE(stock.find("<h1>库存与成本</h1>"), std::string::npos);
  submit(w, stock, "保存库存", {{"sku", w.keyB}, {"quantity", "12"}, {"unitprice", "2.5"}});
  EXPECT_EQ(w.notice(), "");
  submit(w, w.get("/?page=stock").body(), "保存价格", {{"sku", "PLA #00AE42"}, {"unitprice", "90"}});
  EXPECT_EQ(w.notice(), "");
  EXPECT_EQ(w.book()["prices"], json({{"配件/" + w.keyB, 2.5}, {"PLA #00AE42", 90}}));
  stock = w.get("/?page=stock").body();
  EXPECT_NE(stock.find("<td>" + w.keyB + "</td><td>12</td><td>0</td><td>12</td>"), std::string::npos) << stock;
  EXPECT_EQ(stock.find("尚未定价"), std::string::npos) << "every key has its price now";

  submit(w, w.get(plan).body(), "预留库存", {});
  EXPECT_EQ(w.notice(), "");
  EXPECT_EQ(w.planRecord(id)["externalReady"], json({{"B", 10}}));
  page = w.get(plan).body();
  EXPECT_NE(page.find("<td>外购</td><td>" + w.keyB + "</td><td>10 / 10</td><td>12</td>"), std::string::npos) << page;
  // 18 of the 20 A: completion of 9 units is possible, of 10 not.
  submit(w, page, "记录完工", {{"units", "10"}, {"cost", "30"}, {"confirm", "yes"}});
  EXPECT_EQ(w.notice(), "操作未完成：组件 A 尚未到位");
  submit(w, w.get(plan).body(), "记录完工", {{"units", "9"}, {"cost", "30"}, {"confirm", "yes"}});
  EXPECT_EQ(w.notice(), "");
  EXPECT_DOUBLE_EQ(w.planRecord(id)["actualUnitCost"].get<double>(), (30 + 9 * 2.5) / 9);

  auto spare = w.manual(1, 0, 5);
  resp = submit(w, w.get("/?page=plan&id=" + spare).body(), "删除计划", {{"confirm", "yes"}});
  EXPECT_EQ(w.notice(), "");
  EXPECT_EQ(resp.sentHeader().get("Location"), "/?page=plans&id=");
  EXPECT_TRUE(w.planRecord(spare).is_null());
}

}  // namespace
}  // namespace sf::app
