/*
 * Posts forms through a signed-in desk and checks three results: the redirect, the notice and the
 * stored documents. Refusals are checked by comparing stateBytes() before and after, so a refused
 * action has to leave the stored bytes identical. The last test stands apart and calls the number
 * and money parsers directly.
 */
#include <gtest/gtest.h>

#include "app/actions.h"
#include "app/handlers.h"
#include "app/router.h"
#include "app/session.h"
#include "base/numeric.h"
#include "desk.h"
#include "platform/clock.h"
#include "platform/ids.h"
#include "store/documents.h"
#include "store/workspace.h"
#include "support/temp.h"

namespace sf::app {
namespace {

TEST(dispatch, unknownActionsLeaveTheDocumentsUntouched) {
  desk d;
  d.signIn("bob");
  auto before = d.stateBytes();
  auto w = d.post("act=frobnicate&page=library&id=X1");
  EXPECT_EQ(w.code(), 303);
  EXPECT_EQ(w.sentHeader().get("Location"), "/?page=library&id=X1");
  EXPECT_EQ(d.a.notice, "操作未完成：未知操作");
  EXPECT_EQ(d.stateBytes(), before);
}

// A form without an id names no record, not one whose id is missing (a hand-edited or damaged file).
TEST(dispatch, anEmptyIdNamesNoRecord) {
  desk d;
  d.signIn("bob");
  auto s = d.docs();
  // The stored product has a name but no id. A lookup that read a missing id as empty text would
  // match the form's empty id and add the component here.
  s.Book["products"] = nlohmann::json::array({{{"name", "无编号"}}});
  d.save(s);
  auto before = d.stateBytes();
  d.post("act=component&page=product&id=&code=A&qty=1");
  EXPECT_EQ(d.a.notice, "操作未完成：请先创建产品");
  EXPECT_EQ(d.stateBytes(), before);
}

TEST(dispatch, actionsNeedASignedInUser) {
  desk d;
  // The made-up action gets the sign-in notice too, so the user is checked before the action's
  // name.
  for (std::string act : {"addqueue", "ack", "frobnicate"}) {
    d.a.notice.clear();
    auto w = d.post("act=" + act + "&page=library&id=");
    EXPECT_EQ(w.sentHeader().get("Location"), "/") << act;
    EXPECT_EQ(d.a.notice, "操作未完成：请先登录工作台") << act;
  }
  auto bye = d.post("act=quit&page=&id=");
  EXPECT_EQ(bye.code(), 200);
  EXPECT_EQ(bye.body(), "客户端已退出，可以关闭这个窗口。");
  EXPECT_EQ(bye.sentHeader().get("Content-Type"), "text/plain; charset=utf-8");
}

TEST(dispatch, ackWorksWithUnreadableDocuments) {
  desk d;
  d.signIn("bob");
  // Were ack to need the documents, this text would turn the post into a failure with a notice.
  test::writeAll(d.a.work->dir / "state.json", "not json");
  d.a.secretNote = "CODE";
  auto w = d.post("act=ack&page=data&id=");
  EXPECT_EQ(w.sentHeader().get("Location"), "/?page=data&id=");
  EXPECT_TRUE(d.a.secretNote.empty());
  EXPECT_TRUE(d.a.notice.empty());
}

TEST(dispatch, onlySuccessfulActionsAreSaved) {
  desk d;
  d.signIn("bob");
  // Changes the documents, then fails or succeeds as asked.
  defineAction("testmark", {.run = [](actionContext& c) -> actionResult {
                 // The row is added before the failure is returned, so unchanged bytes mean the
                 // altered copy was dropped.
                 c.docs->Queue["rows"].push_back({{"slice", "S"}, {"plate", 1}, {"copies", 1}});
                 if (c.form.field("fail") == "yes") return {c.target, Error{"第三盘超过次数上限"}};
                 return {c.target, std::nullopt};
               }});
  auto before = d.stateBytes();
  d.post("act=testmark&page=queue&id=&fail=yes");
  EXPECT_EQ(d.a.notice, "操作未完成：第三盘超过次数上限");
  EXPECT_EQ(d.stateBytes(), before) << "a failed action saves nothing";

  d.a.notice.clear();
  d.post("act=testmark&page=queue&id=");
  EXPECT_TRUE(d.a.notice.empty());
  // Loads from disk again: one row, not two, because the failed run left nothing behind.
  auto s = store::load(d.a.work->home, d.a.work->dir);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->Queue["rows"].size(), 1u);

  test::writeAll(d.a.work->dir / "state.json", "{");
  d.post("act=testmark&page=queue&id=");
  EXPECT_TRUE(d.a.notice.starts_with("操作未完成：")) << "a load failure is the action's notice";
}

TEST(dispatch, numberAndMoney) {
  struct row {
    std::string text;
    bool ok;
    std::int64_t value;
  };
  // Both ends of 1 to 99 are allowed and outer blanks are dropped, but "7.0" is not an integer.
  // Twenty nines exceed 64 bits and get the same message as other bad input.
  for (auto& r : std::vector<row>{{" 7 ", true, 7},
                                  {"99", true, 99},
                                  {"1", true, 1},
                                  {"0", false, 0},
                                  {"100", false, 0},
                                  {"7.0", false, 0},
                                  {"", false, 0},
                                  {"abc", false, 0},
                                  {"99999999999999999999", false, 0}}) {
    auto n = base::integerIn(r.text, 1, 99);
    EXPECT_EQ(n.has_value(), r.ok) << r.text;
    if (r.ok) {
      EXPECT_EQ(*n, r.value);
    } else {
      EXPECT_EQ(n.error().message, "请输入 1 至 99 的整数");
    }
  }
  EXPECT_EQ(*base::amount("12.5"), 12.5);
  EXPECT_EQ(*base::amount("0"), 0);
  EXPECT_EQ(*base::amount("1000000000"), 1e9);
  // Unlike integerIn, amount refuses outer blanks. The limit of 1000000000 is itself allowed, half
  // a unit more is not, and 1e400 is too large for a double.
  for (std::string bad : {" 12", "12 ", "-1", "1000000000.5", "abc", "", "inf", "nan", "1e400"}) {
    auto m = base::amount(bad);
    ASSERT_FALSE(m) << bad;
    EXPECT_EQ(m.error().message, "请填写有效金额");
  }
}

}  // namespace
}  // namespace sf::app
