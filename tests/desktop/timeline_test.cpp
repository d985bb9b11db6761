// The timeline texts over the real queue page: the router renders it, the page model is built from its
// markup, and the texts come from the timing source the renderer left.
#include "desktop/timeline.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/desk.h"
#include "desktop/bridge.h"
#include "platform/clock.h"
#include "platform/ids.h"
#include "support/zone.h"

namespace sf::desktop {
namespace {

using json = nlohmann::json;

// Clock texts in a fixed zone (eight hours east of UTC, no daylight saving).
using test::fixedZone;

std::chrono::system_clock::time_point at(const char* local) {
  return std::chrono::system_clock::time_point(
      std::chrono::seconds(*platform::localDate(local) + platform::kAppleEpoch));
}

// A signed-in desk whose queue holds a 5-copy row (20 min a plate, 12.5 g) and a 1-copy row (10 min, 3 g),
// with a 60 s wait after each change.
struct queuePage {
  fixedZone zone;
  app::desk d{app::pages::real};
  desktopPage page;

  queuePage() {
    d.signIn();
    auto s = d.docs();
    std::string a = platform::uid(), b = platform::uid();
    s.Catalog["entries"] = json::array({
        {{"id", a}, {"filename", "a.3mf"}, {"plateSeconds", {{"1", 1200}}}, {"plateGrams", {{"1", 12.5}}}},
        {{"id", b}, {"filename", "b.3mf"}, {"plateSeconds", {{"2", 600}}}, {"plateGrams", {{"2", 3}}}},
    });
    s.Queue["rows"] =
        json::array({{{"slice", a}, {"plate", 1}, {"copies", 5}}, {{"slice", b}, {"plate", 2}, {"copies", 1}}});
    s.Queue["options"]["waitSeconds"] = 60;
    d.save(s);
    auto n = navigate(d.a, "GET", "/?page=queue", {}, {});
    EXPECT_TRUE(n) << n.error().message;
    auto built = buildDesktopPage(n->markup);
    EXPECT_TRUE(built) << built.error().message;
    page = std::move(*built);
  }

  control& one(std::string_view kind, std::string_view name = {}) {
    for (auto& ln : page.body)
      for (control* c : ln)
        if (c->kind == kind && (name.empty() || c->name == name)) return *c;
    ADD_FAILURE() << "no " << kind << " " << name;
    static control none;
    return none;
  }
};

TEST(timeline, theQueuePageAsItArrives) {
  queuePage q;
  ASSERT_TRUE(q.d.a.timing);
  fillTimeline(q.page, *q.d.a.timing, at("2026-03-10 22:00"));
  // 5 x 1200 + 600 printed, 5 changes of 60 s between 6 plates.
  EXPECT_EQ(q.one("plateCount").label, "打印盘数\n6");
  EXPECT_EQ(q.one("timeTotal").label, "打印总时长\n1 小时 55 分钟");
  EXPECT_EQ(q.one("gramTotal").label, "总克数\n65.5 g");
  EXPECT_EQ(q.one("timeStop", "0").label, "第 1 盘预计完成　今天 22:20　·　第 2 盘预计完成　今天 22:41　›  1/3");
  EXPECT_EQ(q.one("timeStop", "1").label, "第 6 盘预计完成　今天 23:55");
}

TEST(timeline, finishListPagesTwoAtATime) {
  queuePage q;
  auto t = timing::preview(*q.d.a.timing, {});
  auto now = at("2026-03-10 22:00");
  const auto& five = q.one("timeStop", "0");
  struct row {
    int shown;
    int after;
    const char* text;
  };
  const row rows[] = {
      {0, 0, "第 1 盘预计完成　今天 22:20　·　第 2 盘预计完成　今天 22:41　›  1/3"},
      {1, 1, "第 3 盘预计完成　今天 23:02　·　第 4 盘预计完成　今天 23:23　›  2/3"},
      {2, 2, "第 5 盘预计完成　今天 23:44　›  3/3"},
      {3, 0, "第 1 盘预计完成　今天 22:20　·　第 2 盘预计完成　今天 22:41　›  1/3"},  // past the last: back to 1
      {-1, 0, "第 1 盘预计完成　今天 22:20　·　第 2 盘预计完成　今天 22:41　›  1/3"},
  };
  for (const auto& r : rows) {
    int shown = r.shown;
    EXPECT_EQ(timelineText(five, t, "queue", shown, now), r.text) << r.shown;
    EXPECT_EQ(shown, r.after) << r.shown;
  }
  int shown = 0;
  control stranger{"timeStop"};
  stranger.name = "7";
  EXPECT_EQ(timelineText(stranger, t, "queue", shown, now), "");
  EXPECT_EQ(timelineText(q.one("edit", "wait"), t, "queue", shown, now), std::nullopt);
  EXPECT_EQ(timelineText(q.one("timeTotal"), t, "library", shown, now), "总打印时间　1 小时 55 分钟");
}

TEST(timeline, estimateValuesFollowWhatIsTyped) {
  queuePage q;
  std::map<std::string, std::string> typed;  // field name -> text on screen (first row's copies only)
  const control* firstCopies = nullptr;
  for (auto& ln : q.page.body)
    for (control* c : ln)
      if (c->kind == "edit" && c->name == "copies" && !firstCopies) firstCopies = c;
  ASSERT_TRUE(firstCopies);
  auto reader = [&](const control& c) -> std::vector<std::string> {
    if (&c == firstCopies && typed.contains("copies")) return {typed["copies"]};
    if (c.name == "wait" && typed.contains("wait")) return {typed["wait"]};
    return initialValues(c);
  };
  auto values = estimateValues(q.page, reader);
  EXPECT_EQ(values["qty_0"], std::vector<std::string>{"5"});
  EXPECT_EQ(values["qty_1"], std::vector<std::string>{"1"});
  EXPECT_EQ(values["liveOptions"], std::vector<std::string>{"1"});
  EXPECT_EQ(values["wait"], std::vector<std::string>{"60"});
  EXPECT_EQ(values.count("index"), 0u) << "row forms give only their count";
  auto key = estimateKey(values);
  EXPECT_EQ(estimateKey(estimateValues(q.page, reader)), key);

  typed["copies"] = "0";
  auto zero = timing::preview(*q.d.a.timing, estimateValues(q.page, reader));
  int shown = 0;
  auto now = at("2026-03-10 22:00");
  EXPECT_EQ(timelineText(q.one("timeTotal"), zero, "queue", shown, now), "打印总时长\n待估算");
  EXPECT_EQ(timelineText(q.one("plateCount"), zero, "queue", shown, now), "打印盘数\n—");
  EXPECT_EQ(timelineText(q.one("gramTotal"), zero, "queue", shown, now), "总克数\n待估算");

  typed["copies"] = "2";
  typed["wait"] = "0";
  auto v = estimateValues(q.page, reader);
  EXPECT_NE(estimateKey(v), key);
  EXPECT_EQ(timing::preview(*q.d.a.timing, v).total, 2 * 1200 + 600);
}

// The refresh the window runs after every layout, 120 ms after an edit and every 45 s: with nothing changed
// it reads no field and estimates nothing; texts are made again only for a new estimate, a new finish-list
// page or a new second, and only changed labels are reported.
TEST(timeline, refreshDoesNothingWhenNothingChanged) {
  queuePage q;
  timelineClock clock;
  int reads = 0;
  std::string copies = "5";
  auto reader = [&](const control& c) -> std::vector<std::string> {
    ++reads;
    if (c.name == "copies" && c.form == q.one("queueHandle").form) return {copies};
    return initialValues(c);
  };
  std::vector<std::string> written;
  auto refreshAt = [&](std::chrono::system_clock::time_point when) {
    written.clear();
    reads = 0;
    refreshTimeline(clock, q.page, *q.d.a.timing, reader, when,
                    [&](control& c) { written.push_back(c.kind + (c.name.empty() ? "" : " " + c.name)); });
  };
  auto refresh = [&](const char* when) { refreshAt(at(when)); };

  refresh("2026-03-10 22:00");
  EXPECT_GT(reads, 0);
  EXPECT_EQ(written.size(), 5u) << "plate count, total, grams and two finish lists";
  EXPECT_EQ(q.one("timeTotal").label, "打印总时长\n1 小时 55 分钟");
  auto key = clock.clockKey;

  refresh("2026-03-10 22:00");
  EXPECT_EQ(reads, 0) << "no widget reported a change";
  EXPECT_TRUE(written.empty());

  // A new minute moves only the finish clocks.
  refresh("2026-03-10 22:01");
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(written, (std::vector<std::string>{"timeStop 0", "timeStop 1"}));
  EXPECT_EQ(q.one("timeStop", "1").label, "第 6 盘预计完成　今天 23:56");

  // Later seconds of the same minute: the finish clocks stay (each copy ends in the same minute).
  for (int sec : {1, 30, 59}) {
    refreshAt(at("2026-03-10 22:01") + std::chrono::seconds(sec));
    EXPECT_TRUE(written.empty()) << sec;
  }
  // Past midnight "明天" becomes "今天" although no finish time changed its minute.
  refreshAt(at("2026-03-10 23:59") + std::chrono::seconds(30));
  EXPECT_EQ(q.one("timeStop", "1").label, "第 6 盘预计完成　明天 01:54");
  refreshAt(at("2026-03-10 23:59") + std::chrono::seconds(59));
  EXPECT_TRUE(written.empty());
  refreshAt(at("2026-03-11 00:00"));
  EXPECT_EQ(q.one("timeStop", "1").label, "第 6 盘预计完成　今天 01:55");
  refresh("2026-03-10 22:01");

  // A widget reported a change that leaves the values as they were: read, same key, same texts.
  clock.clockFieldsChanged = true;
  refresh("2026-03-10 22:01");
  EXPECT_GT(reads, 0);
  EXPECT_EQ(clock.clockKey, key);
  EXPECT_TRUE(written.empty());

  // Typed repeat count: a new estimate.
  copies = "2";
  clock.clockFieldsChanged = true;
  refresh("2026-03-10 22:01");
  EXPECT_NE(clock.clockKey, key);
  EXPECT_EQ(q.one("plateCount").label, "打印盘数\n3");
  EXPECT_EQ(written.size(), 5u);

  // A click on a finish list shows its next page (the window's click handler sets the page).
  copies = "5";
  clock.clockFieldsChanged = true;
  refresh("2026-03-10 22:01");
  clock.clockPages["0"] = 1;
  refresh("2026-03-10 22:01");
  EXPECT_EQ(written, std::vector<std::string>{"timeStop 0"});
  EXPECT_TRUE(q.one("timeStop", "0").label.ends_with("　›  2/3"));

  // A new page: everything afresh.
  clock.newPage();
  EXPECT_TRUE(clock.clockPages.empty());
  refresh("2026-03-10 22:01");
  EXPECT_GT(reads, 0);
  EXPECT_EQ(written, std::vector<std::string>{"timeStop 0"}) << "back to the first page of the list";
}

// The queue page's rack picture: one bar per copy in print order, the 60 s changes between them, the
// slices told apart by colour, and what hovering a bar says.
TEST(rackTimeline, theQueuePageDrawsEveryCopyAndTheChangesBetween) {
  queuePage q;
  const control& runs = q.one("timeline");
  ASSERT_EQ(runs.choices.size(), 2u);
  EXPECT_EQ(runs.choices[0].label, "a.3mf · 第 1 盘");
  EXPECT_EQ(runs.choices[0].value, "0");
  EXPECT_EQ(runs.choices[1].value, "1");
  EXPECT_NE(runs.choices[0].group, runs.choices[1].group);

  auto t = timing::preview(*q.d.a.timing, {});
  auto pic = rackPictureOf(t, runs.choices);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->total, 6900);
  EXPECT_TRUE(pic->copies);
  ASSERT_EQ(pic->bars.size(), 6u);
  for (std::int64_t i = 0; i < 5; ++i) {
    const auto& bar = pic->bars[static_cast<std::size_t>(i)];
    EXPECT_EQ(bar.first, i + 1);
    EXPECT_EQ(bar.start, i * 1260) << i;
    EXPECT_EQ(bar.end, i * 1260 + 1200) << i;
    EXPECT_EQ(bar.colour, 0);
  }
  EXPECT_EQ(pic->bars[5].start, 6300);
  EXPECT_EQ(pic->bars[5].end, 6900);
  EXPECT_EQ(pic->bars[5].colour, 1);
  ASSERT_EQ(pic->changes.size(), 5u);
  EXPECT_EQ(pic->changes[4].start, 6240);
  EXPECT_EQ(pic->changes[4].end, 6300);
  EXPECT_TRUE(pic->racks.empty());
  EXPECT_EQ(rackTip(pic->bars[2], runs.choices, at("2026-03-10 22:00")),
            "第 3 盘　a.3mf · 第 1 盘　预计完成 今天 23:02");

  // A change after the last plate too: hatched after the last bar, the end moved by it.
  auto s = q.d.docs();
  s.Queue["options"]["finalSwap"] = true;
  q.d.save(s);
  ASSERT_TRUE(navigate(q.d.a, "GET", "/?page=queue", {}, {}));
  pic = rackPictureOf(timing::preview(*q.d.a.timing, {}), runs.choices);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->total, 6960);
  ASSERT_EQ(pic->changes.size(), 6u);
  EXPECT_EQ(pic->changes.back().start, 6900);
  EXPECT_EQ(pic->changes.back().end, 6960);
}

// The picture from an estimate made directly: the cases the pages reach less easily.
TEST(rackTimeline, reloadsInstantChangesLongRacksAndUnknownTimes) {
  auto runs = [](std::initializer_list<std::pair<const char*, const char*>> list) {
    std::vector<choice> out;
    for (auto [key, slice] : list) out.push_back({std::string("run ") + key, key, false, slice});
    return out;
  };
  using timing::batchSpan;
  using timing::timeInput;

  // Rack loads of 3 with a 60 s change: no change across a reload, a heavy mark there instead.
  auto t = timing::calculateTimes({{"a", 100, 4}, {"b", 50, 2}}, 60, false, std::vector<batchSpan>{{3, 2}});
  auto pic = rackPictureOf(t, runs({{"a", "s1"}, {"b", "s1"}}));
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->changes.size(), 4u);
  ASSERT_EQ(pic->racks.size(), 1u);
  EXPECT_EQ(pic->racks[0], 3 * 100 + 2 * 60);
  EXPECT_EQ(pic->bars[3].start, pic->racks[0]) << "the fourth plate starts as the reload ends the third";
  EXPECT_EQ(pic->bars[5].colour, 0) << "both runs are of one slice";

  // Changes that take no time are still marked, except across a reload.
  t = timing::calculateTimes({{"a", 100, 4}}, 0, false, std::vector<batchSpan>{{2, 2}});
  pic = rackPictureOf(t, runs({{"a", "s1"}}));
  ASSERT_TRUE(pic);
  ASSERT_EQ(pic->changes.size(), 2u);
  EXPECT_EQ(pic->changes[0].start, 100);
  EXPECT_EQ(pic->changes[0].end, 100);
  EXPECT_EQ(pic->changes[1].start, 300);
  EXPECT_EQ(pic->racks, (std::vector<std::int64_t>{200}));

  // The runs are drawn in print order whatever order the page lists them in.
  t = timing::calculateTimes({{"a", 100, 1}, {"b", 100, 1}}, 10, false, std::vector<batchSpan>{});
  pic = rackPictureOf(t, runs({{"b", "s2"}, {"a", "s1"}}));
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->bars[0].run, 1u);
  EXPECT_EQ(pic->bars[0].colour, 0);
  EXPECT_EQ(pic->bars[1].start, 110);

  // A rack too long to draw plate by plate: one bar per run, no change marks.
  t = timing::calculateTimes({{"a", 100, kMaxRackBars}, {"b", 100, 1}}, 10, false, std::vector<batchSpan>{});
  pic = rackPictureOf(t, runs({{"a", "s1"}, {"b", "s2"}}));
  ASSERT_TRUE(pic);
  EXPECT_FALSE(pic->copies);
  ASSERT_EQ(pic->bars.size(), 2u);
  EXPECT_EQ(pic->bars[0].last, kMaxRackBars);
  EXPECT_EQ(pic->bars[1].end, t.total);
  EXPECT_TRUE(pic->changes.empty());
  EXPECT_EQ(
      rackTip(pic->bars[0], runs({{"a", "s1"}, {"b", "s2"}}), at("2026-03-10 22:00")).find("第 1–240 盘　run a　"), 0u);

  // Unknown or empty work has no picture.
  EXPECT_FALSE(rackPictureOf(timing::calculateTimes({{"a", 0, 2}}, 10, false, {}), runs({{"a", "s1"}})));
  EXPECT_FALSE(rackPictureOf(timing::calculateTimes({}, 10, false, {}), runs({})));
  EXPECT_FALSE(rackPictureOf(timing::calculateTimes({{"a", 100, 2}}, 10, false, std::nullopt), runs({{"a", "s"}})));
}

// The hour marks: local full hours strictly inside the span, coarser steps for long work, the date at midnight.
TEST(rackTimeline, hourMarksFallOnLocalHours) {
  test::fixedZone zone;
  auto now = at("2026-03-10 22:10") + std::chrono::seconds(20);
  auto texts = [](const std::vector<rackTick>& ticks) {
    std::vector<std::string> out;
    for (const auto& t : ticks) out.push_back(t.text);
    return out;
  };
  auto hourly = rackTicks(now, 5 * 3600, 3600);
  EXPECT_EQ(texts(hourly), (std::vector<std::string>{"23:00", "03-11", "01:00", "02:00", "03:00"}));
  EXPECT_EQ(hourly[0].at, 50 * 60 - 20);
  EXPECT_EQ(texts(rackTicks(now, 5 * 3600, 2 * 3600 + 1)), (std::vector<std::string>{"03-11", "03:00"}));
  EXPECT_EQ(texts(rackTicks(now, 5 * 86400, 36 * 3600)), (std::vector<std::string>{"03-11", "03-13", "03-15"}));
  EXPECT_TRUE(rackTicks(now, 40 * 60, 60).empty()) << "no full hour before 22:50";
}

}  // namespace
}  // namespace sf::desktop
