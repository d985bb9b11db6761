// "生成续打文件": a rack exported from the queue, printed again from plate N through the history page's form.
#include <gtest/gtest.h>

#include "base/escape.h"
#include "bench.h"
#include "http/body.h"
#include "page/page.h"
#include "platform/clock.h"

namespace sf::app {
namespace {

std::string program(const std::filesystem::path& output) {
  return test::readMember(output, "Metadata/plate_1.gcode").value_or("");
}

TEST(resumeRack, fromPlateNThroughTheHistoryForm) {
  bench b(pages::real);
  auto w = multipartPost(b.a, importFields("queue"), {{"两盘.3mf", b.sliceBytes(bench::plates({1, 2}))}});
  ASSERT_EQ(b.a.notice, "已入库或去重 1 份。");
  b.a.notice.clear();  // shown by the next page
  b.post("act=row&page=queue&id=&op=update&index=0&copies=2");
  b.post("act=row&page=queue&id=&op=update&index=1&copies=4");
  b.post("act=export&page=queue&id=&profile=tk450-electric&skipHeadDetection=yes&wait=30");
  ASSERT_TRUE(b.a.notice.empty()) << b.a.notice;
  auto original = b.docs().Book["batches"][0];
  auto id = original["id"].get<std::string>();
  {  // opened a moment ago: the output is on the history page
    auto s = b.docs();
    auto now = platform::appleNow();
    s.History = json::array({{{"id", id}, {"generatedAt", now - 60}, {"openedAt", now}, {"items", json::array()}}});
    b.save(s);
  }

  // The history entry carries the form; it posts the action "resume" with the batch id.
  auto history = b.get("/?page=history").body();
  auto model = page::buildDesktopPage(history);
  ASSERT_TRUE(model);
  const page::desktopForm* form = nullptr;
  for (const auto& c : model->controls)
    if (c->kind == "button" && c->label == "生成续打文件") form = c->form;
  ASSERT_NE(form, nullptr) << history;
  auto values = page::formValues(*form, nullptr, [](const page::control& c) {
    return c.name == "from" ? std::vector<std::string>{"4"} : page::initialValues(c);
  });
  EXPECT_EQ(http::firstValue(values, "act"), "resume");
  EXPECT_EQ(http::firstValue(values, "id"), id);

  // Refused: beyond the rack, not a number, a batch that is not on record; nothing changes.
  auto before = test::readAll(b.a.work->dir / "state.json");
  struct {
    std::string from, id, message;
  } refused[] = {{"7", id, "续打盘号应为 1 至 6"},
                 {"0", id, "请输入 1 至 1000000 的整数"},
                 {"第四", id, "请输入 1 至 1000000 的整数"},
                 {"2", "00000000-0000-4000-8000-000000000000", "批次不存在"}};
  for (auto& r : refused) {
    b.post("act=resume&page=history&id=" + r.id + "&from=" + base::queryEscape(r.from));
    EXPECT_EQ(b.a.notice, "操作未完成：" + r.message) << r.from;
    EXPECT_EQ(test::readAll(b.a.work->dir / "state.json"), before);
  }

  values["from"] = {"4"};
  b.a.notice.clear();
  w = b.post(http::encodeValues(values));
  ASSERT_TRUE(b.a.notice.empty()) << b.a.notice;
  auto batches = b.docs().Book["batches"];
  ASSERT_EQ(batches.size(), 2u);
  auto resumed = batches[1];
  auto newID = resumed["id"].get<std::string>();
  EXPECT_EQ(w.sentHeader().get("Location"), "/?page=result&id=" + newID);
  EXPECT_EQ(resumed["resumedFrom"], id);
  EXPECT_EQ(resumed["fromPlate"], 4);
  EXPECT_EQ(resumed["name"], newID.substr(0, 8) + "-3盘.gcode.3mf");
  EXPECT_EQ(resumed["options"], original["options"]);
  // Plate 4 is the second copy of the second row: that row's last three copies are left.
  ASSERT_EQ(resumed["rows"].size(), 1u);
  EXPECT_EQ(resumed["rows"][0]["plate"], 2);
  EXPECT_EQ(resumed["rows"][0]["copies"], 3);

  // The new batch's page links the original and offers the same form for the next failure.
  auto page = b.get("/?page=batch&id=" + newID).body();
  EXPECT_NE(page.find("续打自原批次第 4 盘起"), std::string::npos) << page;
  EXPECT_NE(page.find("生成续打文件"), std::string::npos);

  // The new program is the original from the start of plate 4, behind a line feed that ended plate 3.
  auto whole = program(b.a.work->output(id)), tail = program(b.a.work->output(newID));
  ASSERT_FALSE(tail.empty());
  ASSERT_LT(tail.size(), whole.size());
  EXPECT_TRUE(whole.ends_with(tail));
  EXPECT_EQ(whole[whole.size() - tail.size() - 1], '\n');
}

}  // namespace
}  // namespace sf::app
