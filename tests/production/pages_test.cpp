// The planner and plan pages as the shell reads them: the planner's form, filled in and posted as the
// window would post it, makes the plan; the plan page shows the summary, the batches and the load form.
#include <gtest/gtest.h>

#include <map>

#include "desktop/page.h"
#include "http/url.h"
#include "workshop.h"

namespace sf::app {
namespace {

// Posts the form of `page` that holds the button `button`, with some fields typed over.
http::memoryResponse submit(workshop& w, const std::string& page, const std::string& button,
                            const std::map<std::string, std::string>& typed) {
  auto model = desktop::buildDesktopPage(page);
  EXPECT_TRUE(model) << (model ? "" : model.error().message);
  if (!model) return {};
  const desktop::control* pressed = nullptr;
  for (auto& c : model->controls)
    if (c->kind == "button" && c->label == button) pressed = c.get();
  EXPECT_TRUE(pressed && pressed->form) << button;
  if (!pressed || !pressed->form) return {};
  auto values = desktop::formValues(*pressed->form, pressed, [&](const desktop::control& c) {
    auto it = typed.find(c.name);
    return it == typed.end() ? desktop::initialValues(c) : std::vector<std::string>{it->second};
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
  auto model = desktop::buildDesktopPage(page);
  ASSERT_TRUE(model);
  const desktop::control* batch = nullptr;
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

}  // namespace
}  // namespace sf::app
