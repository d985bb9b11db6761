// The planner and plan pages' figures: real slices imported, a real product with its plate yields, plans
// saved through the real router, the pages rendered and read as the shell reads them; the estimate comes
// from the timing source the renderer left, as in the window and in `request --model`.
#include <gtest/gtest.h>

#include "desktop/bridge.h"
#include "desktop/timeline.h"
#include "platform/clock.h"
#include "production/workshop.h"
#include "support/zone.h"

namespace sf::desktop {
namespace {

using json = nlohmann::json;

std::chrono::system_clock::time_point at(const char* local) {
  return std::chrono::system_clock::time_point(
      std::chrono::seconds(*platform::localDate(local) + platform::kAppleEpoch));
}

// Component A x 2 per unit; plate 1 makes A x 4 in 3,600 s, plate 2 A x 3 in 1,800 s.
struct cupShop : app::workshop {
  test::fixedZone zone;
  std::string cup, slice;

  cupShop() {
    cup = product("杯垫");
    act({{"act", "component"}, {"page", "product"}, {"id", cup}, {"code", "A"}, {"qty", "2"}});
    slice = imported(app::sliceOf({app::plate(1, "3600"), app::plate(2, "1800")}), "杯垫.3mf");
    associate(cup, slice, "A=4\nA=3");
    EXPECT_EQ(notice(), "");
  }
  std::string key(int plate) const { return slice + "_" + std::to_string(plate); }

  // The page as the shell gets it; the renderer leaves its timing source in the app.
  desktopPage page(const std::string& route) {
    auto n = navigate(a, "GET", route, {}, {});
    EXPECT_TRUE(n) << n.error().message;
    if (!n) return {};
    auto built = buildDesktopPage(n->markup);
    EXPECT_TRUE(built) << built.error().message;
    return built ? std::move(*built) : desktopPage{};
  }

  static const control* one(const desktopPage& p, controlKind k, std::string_view name = {}) {
    for (const auto& ln : p.body)
      for (const control* c : ln)
        if (c->is(k) && (name.empty() || c->name == name)) return c;
    return nullptr;
  }
};

TEST(planTimeline, thePlanPageTotalsItsRunsWithoutAGapBetweenRackLoads) {
  cupShop w;
  struct row {
    const char* what;
    app::fields more;
    std::int64_t plates, total;
  };
  const row rows[] = {
      // 7 x plate 2 in loads of 5 and 2: six changes, one of them a reload: 12,600 + 5 x 60.
      {"fast, two loads", {{"mode", "fast"}}, 7, 7 * 1800 + 5 * 60},
      // 5 x plate 1 in one load of 5: 18,000 + 4 x (60 + 30).
      {"few, wait 30", {{"mode", "few"}, {"wait", "30"}}, 5, 5 * 3600 + 4 * 90},
      // With the final change every change counts, the reloads too, plus one after the last plate.
      {"fast, final change", {{"mode", "fast"}, {"final", "yes"}}, 7, 7 * 1800 + 7 * 60},
      // Loads of 2: 7 plates in 2 + 2 + 2 + 1, three reloads among six changes.
      {"fast, rack of 2", {{"mode", "fast"}, {"capacity", "2"}}, 7, 7 * 1800 + 3 * 60},
  };
  for (const auto& r : rows) {
    auto id = w.plan(w.cup, r.more);
    ASSERT_FALSE(id.empty()) << r.what;
    auto p = w.page("/?page=plan&id=" + id);
    ASSERT_TRUE(w.a.timing) << r.what;
    EXPECT_EQ(w.a.timing->page, "plan");
    auto t = timing::preview(*w.a.timing, {});
    EXPECT_EQ(t.count, r.plates) << r.what;
    EXPECT_EQ(t.total, r.total) << r.what;
    EXPECT_EQ(t.grams, 0) << r.what;
    EXPECT_EQ(t.runs.size(), 1u) << r.what;
  }
}

TEST(planTimeline, thePlanPageModelCarriesTheTexts) {
  cupShop w;
  auto id = w.plan(w.cup, {{"mode", "fast"}});
  auto p = w.page("/?page=plan&id=" + id);
  ASSERT_TRUE(w.a.timing);
  // What `request --model` prints: the page model with the timeline filled as the window fills it.
  fillTimeline(p, *w.a.timing, at("2027-03-01 20:00"));
  auto total = cupShop::one(p, controlKind::timeTotal);
  ASSERT_TRUE(total);
  EXPECT_EQ(total->label, "总打印时间　3 小时 35 分钟");
  auto stop = cupShop::one(p, controlKind::timeStop, w.key(2));
  ASSERT_TRUE(stop);
  // Copy 1 after 1,800 s, copy 2 after 2 x 1,800 + 60.
  EXPECT_EQ(stop->label, "第 1 盘预计完成　今天 20:30　·　第 2 盘预计完成　今天 21:01　›  1/4");
}

// The plan page's rack picture: the seven copies, the changes between them, and where the first rack load ends
// a heavy mark instead of a change (the reload is done by hand); the planner's from what is typed.
TEST(planTimeline, thePlanAndPlannerPicturesMarkWhereTheRackIsReloaded) {
  cupShop w;
  auto id = w.plan(w.cup, {{"mode", "fast"}});  // 7 x plate 2 in loads of 5 and 2
  auto p = w.page("/?page=plan&id=" + id);
  auto runs = cupShop::one(p, controlKind::timeline);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->choices.size(), 1u);
  EXPECT_EQ(runs->choices[0].value, w.key(2));
  EXPECT_EQ(runs->choices[0].group, w.slice);
  auto pic = rackPictureOf(timing::preview(*w.a.timing, {}), runs->choices);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->total, 7 * 1800 + 5 * 60);
  EXPECT_EQ(pic->bars.size(), 7u);
  EXPECT_EQ(pic->changes.size(), 5u);
  EXPECT_EQ(pic->racks, (std::vector<std::int64_t>{5 * 1800 + 4 * 60}));
  EXPECT_EQ(pic->bars[5].start, pic->racks[0]);

  // The planner draws the plan being edited, from its unsaved fields.
  auto planner = w.page("/?page=planner&id=" + w.cup);
  auto candidates = cupShop::one(planner, controlKind::timeline);
  ASSERT_TRUE(candidates);
  ASSERT_EQ(candidates->choices.size(), 2u);
  auto v = estimateValues(planner, initialValues);
  for (auto [name, text] :
       {std::pair{"target", "10"}, {"capacity", "5"}, {"change", "60"}, {"wait", "0"}, {"mode", "manual"}})
    v[name] = {text};
  v["copies_" + w.key(1)] = {"2"};
  v["copies_" + w.key(2)] = {"1"};
  pic = rackPictureOf(timing::preview(*w.a.timing, v), candidates->choices);
  ASSERT_TRUE(pic);
  ASSERT_EQ(pic->bars.size(), 3u);
  EXPECT_EQ(pic->bars[1].end, 2 * 3600 + 60);
  EXPECT_EQ(pic->bars[2].run, 1u) << "plate 2 after the two copies of plate 1";
  EXPECT_EQ(pic->bars[2].colour, 0) << "one slice, one colour";
}

TEST(planTimeline, thePlannerEstimatesItsUnsavedFields) {
  cupShop w;
  auto p = w.page("/?page=planner&id=" + w.cup);
  ASSERT_TRUE(w.a.timing);
  EXPECT_EQ(w.a.timing->page, "planner");
  auto before = w.docs();

  // The form's values as the window reads them: the planner's form posts act "plan".
  auto values = estimateValues(p, initialValues);
  ASSERT_EQ(values["act"], std::vector<std::string>{"plan"});
  auto with = [&](std::vector<std::pair<std::string, std::string>> changes) {
    auto v = values;
    for (auto& [k, text] : changes) v[k] = {text};
    return timing::preview(*w.a.timing, v);
  };
  const std::string manual1 = "copies_" + w.key(1), manual2 = "copies_" + w.key(2);
  struct row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> typed;
    std::int64_t plates, total;
  };
  const row rows[] = {
      {"fast",
       {{"target", "10"}, {"capacity", "5"}, {"change", "60"}, {"wait", "0"}, {"mode", "fast"}},
       7,
       7 * 1800 + 5 * 60},
      {"few",
       {{"target", "10"}, {"capacity", "5"}, {"change", "60"}, {"wait", "0"}, {"mode", "few"}},
       5,
       5 * 3600 + 4 * 60},
      {"a bigger target",
       {{"target", "20"}, {"capacity", "99"}, {"change", "0"}, {"wait", "0"}, {"mode", "few"}},
       10,
       10 * 3600},
      {"manual runs in candidate order",
       {{"target", "10"},
        {"capacity", "5"},
        {"change", "60"},
        {"wait", "0"},
        {"mode", "manual"},
        {manual1, "1"},
        {manual2, "2"}},
       3,
       3600 + 2 * 1800 + 2 * 60},
      {"manual, 0 and empty skip a plate",
       {{"target", "10"},
        {"capacity", "5"},
        {"change", "60"},
        {"wait", "0"},
        {"mode", "manual"},
        {manual1, "0"},
        {manual2, ""}},
       0,
       0},
      {"the stock option (nothing reserved yet)",
       {{"target", "10"}, {"capacity", "5"}, {"change", "60"}, {"wait", "0"}, {"mode", "fast"}, {"useStock", "yes"}},
       7,
       7 * 1800 + 5 * 60},
      // Anything the form would refuse makes the figures unknown.
      {"target 0", {{"target", "0"}, {"capacity", "5"}, {"change", "60"}, {"wait", "0"}}, -1, -1},
      {"target 10001", {{"target", "10001"}, {"capacity", "5"}, {"change", "60"}, {"wait", "0"}}, -1, -1},
      {"capacity 100", {{"target", "10"}, {"capacity", "100"}, {"change", "60"}, {"wait", "0"}}, -1, -1},
      {"wait 3601", {{"target", "10"}, {"capacity", "5"}, {"change", "60"}, {"wait", "3601"}}, -1, -1},
      {"change -1", {{"target", "10"}, {"capacity", "5"}, {"change", "-1"}, {"wait", "0"}}, -1, -1},
      {"manual copies beyond the limit",
       {{"target", "10"},
        {"capacity", "5"},
        {"change", "60"},
        {"wait", "0"},
        {"mode", "manual"},
        {manual1, "100000001"}},
       -1,
       -1},
      {"manual copies not a number",
       {{"target", "10"}, {"capacity", "5"}, {"change", "60"}, {"wait", "0"}, {"mode", "manual"}, {manual1, "两"}},
       -1,
       -1},
  };
  for (const auto& r : rows) {
    auto t = with(r.typed);
    EXPECT_EQ(t.count, r.plates) << r.what;
    EXPECT_EQ(t.total, r.total) << r.what;
  }
  EXPECT_EQ(w.docs().Book, before.Book) << "an estimate never saves";
  EXPECT_EQ(w.a.timing->s.Book, before.Book) << "nor changes the documents it holds";

  // The planner's markers: the title's total and one finish list per candidate plate. A new plan opens
  // with empty fields, so unknown; as the user types, the window's refresh follows.
  fillTimeline(p, *w.a.timing, at("2027-03-01 20:00"));
  auto total = cupShop::one(p, controlKind::timeTotal);
  auto second = cupShop::one(p, controlKind::timeStop, w.key(2));
  ASSERT_TRUE(total && second);
  EXPECT_EQ(total->label, "总打印时间　待估算");
  std::map<std::string, std::string> typed{
      {"target", "10"}, {"capacity", "5"}, {"change", "60"}, {"wait", "0"}, {"mode", "fast"}};
  auto reader = [&](const control& c) -> std::vector<std::string> {
    if (auto found = typed.find(c.name); found != typed.end()) {
      if (c.is(controlKind::select)) return {found->second};
      return {found->second};
    }
    return initialValues(c);
  };
  timelineClock clock;
  refreshTimeline(clock, p, *w.a.timing, reader, at("2027-03-01 20:00"), {});
  EXPECT_EQ(total->label, "总打印时间　3 小时 35 分钟");
  EXPECT_EQ(second->label, "第 1 盘预计完成　今天 20:30　·　第 2 盘预计完成　今天 21:01　›  1/4");
  EXPECT_EQ(cupShop::one(p, controlKind::timeStop, w.key(1))->label, "") << "no run of plate 1";
}

TEST(planTimeline, aPlanWithoutItsProductOrBatchesStaysUnknownWhereItMust) {
  cupShop w;
  auto id = w.plan(w.cup, {{"mode", "fast"}});
  w.page("/?page=plan&id=" + id);
  ASSERT_TRUE(w.a.timing);
  auto src = *w.a.timing;
  // Batches that cannot be formed (no capacity): the total is unknown with a gap between several plates,
  // but the first copy of the first run still gets its finish time.
  (*src.plan)["machine"]["capacity"] = 0;
  auto t = timing::preview(src, {});
  EXPECT_FALSE(t.batches.has_value());
  EXPECT_EQ(t.total, -1);
  EXPECT_EQ(t.count, 7);
  const auto& run = t.runs.at(w.key(2));
  EXPECT_EQ(timing::finish(t, run, 1), 1800);
  EXPECT_EQ(timing::finish(t, run, 2), -1);

  // A slice gone from the library: no seconds for its runs, so the total is unknown.
  auto gone = *w.a.timing;
  gone.s.Catalog["entries"] = json::array();
  EXPECT_EQ(timing::preview(gone, {}).total, -1);
}

}  // namespace
}  // namespace sf::desktop
