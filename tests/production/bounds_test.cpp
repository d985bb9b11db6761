// Counts a user types cannot make a page grow: a plan beyond the plates a shop could ever print is refused
// at saving, the plan page offers the batch as a number field once the batches are more than a screenful,
// and a finished plan offers no loading that could only fail.
#include <gtest/gtest.h>

#include <chrono>

#include "page/page.h"
#include "production/plans.h"
#include "shop.h"

namespace sf::app {
namespace {

bool contains(const std::string& page, const std::string& text) {
  return page.find(text) != std::string::npos;
}

const std::string kTooMany = "操作未完成：计划超过 100000 盘，超出一次排产的上限，请减少目标数量或分成几个计划";

TEST(planBounds, aPlanBeyondWhatAShopCouldPrintIsRefusedAtSaving) {
  shop w;
  auto before = w.stateBytes();
  // The manual form's maximum: two runs of 100,000,000 copies on a rack of one.
  w.act(w.planForm(w.cup,
                   {{"mode", "manual"}, {w.copies(1), "100000000"}, {w.copies(2), "100000000"}, {"capacity", "1"}}));
  EXPECT_EQ(w.notice(), kTooMany);
  EXPECT_TRUE(w.stateBytes() == before) << "a refused plan leaves state.json byte-identical";

  // One plate over the bound, in two runs.
  w.act(w.planForm(w.cup, {{"mode", "manual"}, {w.copies(1), "60000"}, {w.copies(2), "40001"}, {"capacity", "1"}}));
  EXPECT_EQ(w.notice(), kTooMany);
  EXPECT_TRUE(w.stateBytes() == before);

  // The recommendation reaches it as well: a component used 10,000 times per unit, a target of 10,000.
  auto lamp = w.product("台灯", {{"L", "printed"}}, {{"L", "10000"}});
  auto slice = w.imported(sliceOf({plate(1, "600")}), "台灯.3mf");
  w.associate(lamp, slice, "L=1");
  ASSERT_EQ(w.notice(), "");
  before = w.stateBytes();
  for (const char* mode : {"few", "fast", "exact"}) {
    w.act(w.planForm(lamp, {{"mode", mode}, {"target", "10000"}, {"capacity", "1"}}));
    EXPECT_EQ(w.notice(), kTooMany) << mode;
    EXPECT_TRUE(w.stateBytes() == before) << mode;
  }

  // At the bound the plan is saved.
  auto id = w.manual(100000, 0, 1);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(w.planRecord(id)["runs"][0]["copies"], 100000);
}

TEST(planBounds, manyBatchesAreChosenWithANumberFieldAndThePageStaysSmall) {
  shop w;
  // Few batches: the list of numbers.
  auto few = w.manual(12, 3, 5);
  auto page = w.get("/?page=plan&id=" + few).body();
  EXPECT_TRUE(contains(page, "<option value=\"3\">3</option>")) << page;
  EXPECT_FALSE(contains(page, "批次（1 至"));

  // 100,000 batches (the bound, on a rack of one): a number field with its range, no list.
  auto many = w.manual(100000, 0, 1);
  ASSERT_FALSE(many.empty());
  auto started = std::chrono::steady_clock::now();
  auto r = w.get("/?page=plan&id=" + many);
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_EQ(r.code(), 200);
  page = r.body();
  EXPECT_LT(page.size(), 64u * 1024) << "the page does not grow with the batches";
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_TRUE(contains(page, "批次（1 至 100000）")) << page;
  EXPECT_FALSE(contains(page, "<option value=\"2\">2</option>"));

  // The number field posts the batch typed, through the page's own form.
  auto model = page::buildDesktopPage(page);
  ASSERT_TRUE(model);
  const page::control* load = nullptr;
  for (const auto& c : model->controls)
    if (c->kind == "button" && c->label == "载入打印队列") load = c.get();
  ASSERT_NE(load, nullptr);
  auto values = page::formValues(*load->form, load, [](const page::control& c) {
    if (c.name == "batch") return std::vector<std::string>{"99999"};
    if (c.name == "confirm") return std::vector<std::string>{"yes"};
    return page::initialValues(c);
  });
  w.post(http::encodeValues(values));
  EXPECT_EQ(w.notice(), "");
  EXPECT_EQ(w.docs().Queue["batch"], 99998);
  EXPECT_EQ(w.docs().Queue["rows"].size(), 1u);

  auto before = w.stateBytes();
  EXPECT_EQ(w.run("loadplan", "plan", many, {{"batch", "100001"}, {"confirm", "yes"}}), "操作未完成：批次号超出范围");
  EXPECT_TRUE(w.stateBytes() == before);
}

// A plan saved before the bound existed (here written straight into Book) still renders a small page.
TEST(planBounds, aStoredPlanOverTheBoundStillRendersASmallPage) {
  shop w;
  auto id = w.manual(1, 0, 1);
  auto s = w.docs();
  for (auto& p : s.Book["plans"])
    if (p["id"] == id) {
      p["runs"][0]["copies"] = 100000000;
      p["runs"].push_back({{"id", {{"slice", w.slice}, {"plate", 2}}}, {"copies", 100000000}});
    }
  w.save(s);
  auto started = std::chrono::steady_clock::now();
  auto r = w.get("/?page=plan&id=" + id);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  ASSERT_EQ(r.code(), 200);
  EXPECT_LT(r.body().size(), 64u * 1024);
  EXPECT_TRUE(contains(r.body(), "批次（1 至 200000000）")) << r.body();
}

TEST(planBounds, aFinishedPlanOffersNoLoadingAndACraftedPostIsRefused) {
  shop w;
  auto id = w.manual(12, 3, 5);
  EXPECT_TRUE(contains(w.get("/?page=plan&id=" + id).body(), "载入打印队列"));
  auto s = w.docs();
  for (auto& p : s.Book["plans"])
    if (p["id"] == id) {
      p["finishedUnits"] = 10;
      p["actualUnitCost"] = 1.5;
    }
  w.save(s);
  auto page = w.get("/?page=plan&id=" + id).body();
  EXPECT_FALSE(contains(page, "载入打印队列")) << page;
  EXPECT_TRUE(contains(page, "已完工 10 件"));
  auto before = w.stateBytes();
  EXPECT_EQ(w.run("loadplan", "plan", id, {{"batch", "1"}, {"confirm", "yes"}}), "操作未完成：计划不可转入");
  EXPECT_TRUE(w.stateBytes() == before);
}

}  // namespace
}  // namespace sf::app
