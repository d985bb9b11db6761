// The check before export on the queue page: what the rack needs per slot, the rack's capacity, what is
// loaded, the nozzle and the stored copies, and an export button that leads to the check when something
// is wrong.
#include <gtest/gtest.h>

#include "bench.h"
#include "http/body.h"
#include "page/page.h"
#include "timing/preflight.h"

namespace sf::app {
namespace {

test::filamentShape filament(std::string slot, std::string type, std::string color, std::string grams) {
  test::filamentShape f;
  f.id = std::move(slot);
  f.type = std::move(type);
  f.color = std::move(color);
  f.usedG = std::move(grams);
  return f;
}

test::plateShape plate(std::int64_t number, std::vector<test::filamentShape> filaments, std::string nozzle = "0.4") {
  test::plateShape p;
  p.number = number;
  p.filaments = std::move(filaments);
  p.nozzle = std::move(nozzle);
  p.prediction = "3600";
  return p;
}

struct rack : bench {
  rack() : bench(pages::real) {}

  // Imports a slice straight into the queue: one row per plate.
  void queued(std::vector<test::plateShape> plates, const std::string& name) {
    test::sliceShape shape;
    shape.plates = std::move(plates);
    multipartPost(a, importFields("queue"), {{name, sliceBytes(shape)}});
    EXPECT_EQ(a.notice, "已入库或去重 1 份。");
    a.notice.clear();
  }
  void copies(int index, int n) {
    post("act=row&page=queue&id=&op=update&index=" + std::to_string(index) + "&copies=" + std::to_string(n));
    EXPECT_TRUE(a.notice.empty()) << a.notice;
  }
  timing::preflight check() { return timing::check(*a.work, docs(), std::chrono::system_clock::now()); }
  // Posts the export form; the notice is empty when it exported.
  std::string exported(const std::string& extra = "") {
    a.notice.clear();
    post("act=export&page=queue&id=&profile=tk450-electric&skipHeadDetection=yes&wait=30" + extra);
    return a.notice;
  }
};

// Two slices: "甲" (plates 1 and 2, slots 1 and 2) and "乙" (plate 1, slot 3); rows 甲1 × 3, 甲2 × 2, 乙1 × 4.
void threeRows(rack& b) {
  b.queued({plate(1, {filament("1", "PLA", "#FFFFFF", "12.5"), filament("2", "PETG", "#000000", "3.25")}),
            plate(2, {filament("1", "PLA", "#ffffff", "7.75")})},
           "甲.3mf");
  b.queued({plate(1, {filament("3", "PLA", "#FF0000", "1.5")})}, "乙.3mf");
  b.copies(0, 3);
  b.copies(1, 2);
  b.copies(2, 4);
}

TEST(preflight, sumsEachSlotOverTheWholeRackAndShowsItOnTheQueuePage) {
  rack b;
  threeRows(b);
  auto p = b.check();
  EXPECT_EQ(p.plates, 9);
  ASSERT_EQ(p.slots.size(), 3u);
  struct {
    std::string slot, kind;
    double grams;
  } want[] = {
      {"1", "PLA #FFFFFF", 3 * 12.5 + 2 * 7.75}, {"2", "PETG #000000", 3 * 3.25}, {"3", "PLA #FF0000", 4 * 1.5}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(p.slots[i].slot, want[i].slot);
    EXPECT_EQ(p.slots[i].kinds, std::vector<std::string>{want[i].kind}) << "one colour written in two cases";
    EXPECT_DOUBLE_EQ(p.slots[i].grams, want[i].grams);
  }
  EXPECT_EQ(p.nozzles, std::vector<std::string>{"0.4"});
  EXPECT_FALSE(p.capacity);
  EXPECT_TRUE(p.problems.empty());
  // Nine plates of an hour, with the default gaps between them.
  EXPECT_GE(p.seconds, 9 * 3600);
  EXPECT_NE(p.finishAt, "待估算");

  auto page = b.get("/?page=queue").body();
  for (const std::string& text :
       std::vector<std::string>{"导出前检查", "共 9 盘", "预计完成 " + p.finishAt, "68.75 g", "53.00", "9.75", "6.00",
                                "0.4 mm", "盘架容量 未设置", "未发现问题，可以直接导出。"})
    EXPECT_NE(page.find(text), std::string::npos) << text;
  EXPECT_EQ(page.find("仍然导出"), std::string::npos) << "nothing to confirm";
  EXPECT_EQ(b.exported(), "") << "nothing wrong: one click exports";
}

TEST(preflight, anOverfullRackIsRefusedUntilConfirmedThroughThePageForms) {
  rack b;
  threeRows(b);

  // The settings form of the panel, as the window posts it: capacity 8 and 40 g left in slot 1.
  auto model = page::buildDesktopPage(b.get("/?page=queue").body());
  ASSERT_TRUE(model);
  const page::desktopForm* settings = nullptr;
  for (const auto& c : model->controls)
    if (c->kind == "button" && c->label == "保存检查设置") settings = c->form;
  ASSERT_NE(settings, nullptr);
  auto values = page::formValues(*settings, nullptr, [](const page::control& c) {
    if (c.name == "capacity") return std::vector<std::string>{"8"};
    if (c.name == "left_1") return std::vector<std::string>{"40"};
    return page::initialValues(c);
  });
  EXPECT_EQ(http::firstValue(values, "act"), "preflight");
  b.post(http::encodeValues(values));
  ASSERT_TRUE(b.a.notice.empty()) << b.a.notice;
  EXPECT_EQ(b.docs().Queue["rackCapacity"], 8);
  EXPECT_EQ(b.docs().Queue["slotGrams"], json({{"1", 40.0}})) << "empty fields store nothing";

  auto p = b.check();
  EXPECT_EQ(p.problems,
            (std::vector<std::string>{"共 9 盘，超过盘架容量 8 盘", "槽位 1 需用 53.00 g，剩余仅 40.00 g"}));

  // The export button leads to the check: refused, nothing written, and the page now offers the confirmation.
  auto before = test::readAll(b.a.work->dir / "state.json");
  EXPECT_EQ(b.exported(),
            "操作未完成：导出前检查未通过：共 9 盘，超过盘架容量 8 盘；槽位 1 需用 53.00 g，剩余仅 40.00 g");
  EXPECT_EQ(test::readAll(b.a.work->dir / "state.json"), before);
  auto outputs = platform::listDir(b.a.work->dir / "outputs");
  EXPECT_TRUE(!outputs || outputs->empty());
  auto page = b.get("/?page=queue").body();
  for (auto text :
       {"！共 9 盘，超过盘架容量 8 盘", "！槽位 1 需用 53.00 g，剩余仅 40.00 g", "已核对导出前检查，仍然导出"})
    EXPECT_NE(page.find(text), std::string::npos) << text;

  model = page::buildDesktopPage(page);
  ASSERT_TRUE(model);
  const page::desktopForm* exportForm = nullptr;
  const page::control* generate = nullptr;
  for (const auto& c : model->controls)
    if (c->kind == "button" && c->label == "生成 .gcode.3mf") {
      exportForm = c->form;
      generate = c.get();
    }
  ASSERT_NE(exportForm, nullptr);
  auto confirmed = page::formValues(*exportForm, generate, [](const page::control& c) {
    return c.name == "confirm" ? std::vector<std::string>{"yes"} : page::initialValues(c);
  });
  b.a.notice.clear();
  b.post(http::encodeValues(confirmed));
  EXPECT_TRUE(b.a.notice.empty()) << b.a.notice;
  ASSERT_EQ(b.docs().Book["batches"].size(), 1u);
  EXPECT_EQ(b.docs().Book["batches"][0]["name"].get<std::string>().substr(9), "9盘.gcode.3mf");

  // Raising the capacity and the grams left (empty fields forget them) makes export one click again.
  b.post("act=preflight&page=queue&id=&capacity=&left_1=");
  ASSERT_TRUE(b.a.notice.empty()) << b.a.notice;
  EXPECT_FALSE(b.docs().Queue.contains("rackCapacity"));
  EXPECT_EQ(b.exported(), "");
}

TEST(preflight, settingsOutsideTheirRangeAreRefusedAndChangeNothing) {
  rack b;
  threeRows(b);
  b.post("act=preflight&page=queue&id=&capacity=20&left_2=100");
  auto before = test::readAll(b.a.work->dir / "state.json");
  struct {
    std::string fields, message;
  } refused[] = {{"capacity=0", "盘架容量应为 1 至 1000 的整数"},
                 {"capacity=1001", "盘架容量应为 1 至 1000 的整数"},
                 {"capacity=%E5%8D%81", "盘架容量应为 1 至 1000 的整数"},
                 {"capacity=12&left_1=-1", "剩余克数应为 0 至 100000 之间的数"},
                 {"left_1=nan", "剩余克数应为 0 至 100000 之间的数"},
                 {"left_1=100001", "剩余克数应为 0 至 100000 之间的数"},
                 {"left_x=5", "槽位无效"}};
  for (const auto& r : refused) {
    b.a.notice.clear();
    b.post("act=preflight&page=queue&id=&" + r.fields);
    EXPECT_EQ(b.a.notice, "操作未完成：" + r.message) << r.fields;
    EXPECT_EQ(test::readAll(b.a.work->dir / "state.json"), before) << r.fields;
  }
}

TEST(preflight, namesMixedFilamentsAndNozzlesAndChangedOrMissingCopies) {
  rack b;
  b.queued({plate(1, {filament("1", "PLA", "#FFFFFF", "2")})}, "白.3mf");
  b.queued({plate(1, {filament("1", "PETG", "#000000", "3")}, "0.6")}, "黑.3mf");
  b.queued({plate(1, {filament("2", "PLA", "#00AE42", "1")})}, "绿.3mf");
  EXPECT_EQ(b.check().problems,
            (std::vector<std::string>{"槽位 1 需要不同耗材：PLA #FFFFFF / PETG #000000", "喷嘴直径不一致：0.4 / 0.6"}));

  // The stored copy of "白" replaced by another slice, the copy of "绿" gone.
  auto entries = b.docs().Catalog["entries"];
  ASSERT_EQ(entries.size(), 3u);
  test::sliceShape other;
  other.plates = {plate(1, {filament("1", "PLA", "#FFFFFF", "2")})};
  other.plates[0].prediction = "4000";
  test::writeSlice(b.a.work->slice(entries[0]["id"].get<std::string>()), other);
  ASSERT_TRUE(platform::removeFile(b.a.work->slice(entries[2]["id"].get<std::string>())));
  auto problems = b.check().problems;
  ASSERT_GE(problems.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(problems.end() - 2, problems.end()),
            (std::vector<std::string>{"切片缺失：绿.3mf", "切片存储副本已变更：白.3mf"}));
  auto page = b.get("/?page=queue").body();
  EXPECT_NE(page.find("！切片存储副本已变更：白.3mf"), std::string::npos);
}

// What the export refuses anyway is refused at once with the export's own message, ticked or not; the check
// still lists it but offers no tick for it.
TEST(preflight, whatTheExportRefusesAnywayIsRefusedAtOnceWithItsOwnMessage) {
  struct refusal {
    const char* what;
    std::vector<test::plateShape> first, second;
    std::string message, finding;
  };
  const refusal cases[] = {
      {"two nozzles",
       {plate(1, {filament("1", "PLA", "#FFFFFF", "2")}, "0.4")},
       {plate(1, {filament("2", "PLA", "#000000", "3")}, "0.6")},
       "队列喷嘴规格不同或缺失",
       "喷嘴直径不一致：0.4 / 0.6"},
      {"one slot, two filaments",
       {plate(1, {filament("1", "PLA", "#FFFFFF", "2")})},
       {plate(1, {filament("1", "PETG", "#000000", "3")})},
       "同一槽位的材质或颜色冲突",
       "槽位 1 需要不同耗材：PLA #FFFFFF / PETG #000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rack b;
    b.queued(c.first, "一.3mf");
    b.queued(c.second, "二.3mf");
    auto p = b.check();
    EXPECT_EQ(p.problems, std::vector<std::string>{c.finding});
    EXPECT_TRUE(p.stops.empty()) << "nothing to confirm";
    EXPECT_TRUE(p.refused);
    auto page = b.get("/?page=queue").body();
    EXPECT_NE(page.find("！" + c.finding), std::string::npos);
    EXPECT_NE(page.find("的队列无法导出，请先调整队列。"), std::string::npos);
    EXPECT_EQ(page.find("仍然导出"), std::string::npos) << "no tick for what can never be exported";

    auto before = test::readAll(b.a.work->dir / "state.json");
    EXPECT_EQ(b.exported(), "操作未完成：" + c.message);
    EXPECT_EQ(b.exported("&confirm=yes"), "操作未完成：" + c.message) << "a crafted tick changes nothing";
    EXPECT_EQ(test::readAll(b.a.work->dir / "state.json"), before);
    auto outputs = platform::listDir(b.a.work->dir / "outputs");
    EXPECT_TRUE(!outputs || outputs->empty());
  }
}

// With both kinds of findings, the export's refusal comes first; once the queue can be exported only what
// the user may accept is left for the tick.
TEST(preflight, theTickIsOfferedOnlyForWhatTheUserMayAccept) {
  rack b;
  b.queued({plate(1, {filament("1", "PLA", "#FFFFFF", "2")}, "0.4")}, "一.3mf");
  b.queued({plate(1, {filament("1", "PLA", "#FFFFFF", "3")}, "0.6")}, "二.3mf");
  b.post("act=preflight&page=queue&id=&capacity=1");
  ASSERT_TRUE(b.a.notice.empty()) << b.a.notice;
  auto p = b.check();
  EXPECT_EQ(p.stops, std::vector<std::string>{"共 2 盘，超过盘架容量 1 盘"});
  EXPECT_EQ(b.exported("&confirm=yes"), "操作未完成：队列喷嘴规格不同或缺失");
  EXPECT_NE(b.get("/?page=queue").body().find("仍然导出"), std::string::npos);

  // The second slice out of the queue: only the capacity is left, which the tick lets through.
  b.post("act=row&page=queue&id=&op=remove&index=1");
  ASSERT_TRUE(b.a.notice.empty()) << b.a.notice;
  b.copies(0, 2);
  EXPECT_EQ(b.exported(), "操作未完成：导出前检查未通过：共 2 盘，超过盘架容量 1 盘");
  EXPECT_EQ(b.exported("&confirm=yes"), "");
  EXPECT_EQ(b.docs().Book["batches"].size(), 1u);
}

}  // namespace
}  // namespace sf::app
