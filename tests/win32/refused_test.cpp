// The real window after a refused action: the page that comes back holds what the user typed, except
// passwords and picked files.
#include <gtest/gtest.h>

#include "window_fixture.h"

namespace sf::desktop {
namespace {

// Drives the real pages through their native controls and checks what a refused action leaves in
// them. A lookup goes from a form's hidden act to a field of the page model, and from there to its
// window in w.widgets. The tests save their sample data before go loads the form, then type, press
// and read back. Each helper looks its control up again when called, so no control pointer or HWND
// is kept across a press that may replace the page.
struct refusedDesk : winDesk {
  refusedDesk() : winDesk(app::pages::real) { client(1000, 700); }

  bool go(const std::string& route) {
    w.submit("GET", route);
    // Ending on another route counts as failure, even when the load itself finished.
    return pumpUntil([&] { return !w.busy; }) && w.route == route;
  }

  // The field of the form whose hidden "act" is `act`.
  control* field(std::string_view act, std::string_view name, std::string_view value = {}) {
    for (auto& f : w.page->forms) {
      bool mine = false;
      for (auto* c : f->fields) mine = mine || (c->kind == "hidden" && c->name == "act" && c->value == act);
      if (!mine) continue;
      // An empty value takes the first field of that name. Boxes that share a name need theirs:
      // "color" with "gold" passes over the "white" box. A form without a match does not end the
      // search, since a later one may carry the same act.
      for (auto* c : f->fields)
        if (c->name == name && (value.empty() || c->value == value)) return c;
    }
    return nullptr;
  }
  HWND widget(std::string_view act, std::string_view name, std::string_view value = {}) {
    auto* c = field(act, name, value);
    EXPECT_NE(c, nullptr) << act << " " << name;
    return c && w.widgets.contains(c) ? w.widgets.at(c) : nullptr;
  }
  void type(std::string_view act, std::string_view name, std::string_view text) {
    // Replaces the whole text, so typing "" clears the box.
    SetWindowTextW(widget(act, name), base::wide(text).c_str());
  }
  std::string shown(std::string_view act, std::string_view name) { return w.text(widget(act, name)); }
  bool ticked(std::string_view act, std::string_view name, std::string_view value) {
    return SendMessageW(widget(act, name, value), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }
  // Presses the button and waits for the page that comes back.
  bool press(std::string_view label) {
    for (auto* c : all("button"))
      if (c->label == label) {
        w.activate(*c);
        // True means only that the window is idle again. Whether the action was refused has to be
        // read from the page, with notes for example.
        return pumpUntil([&] { return !w.busy; });
      }
    ADD_FAILURE() << "no button " << label;
    return false;
  }
  bool notes(std::string_view text) {
    for (auto* c : all("p"))
      if (c->label == text) return true;
    return false;
  }
};

TEST(refusedForm, theNewProductFormKeepsWhatWasTyped) {
  refusedDesk t;
  t.d.signIn();
  auto s = t.d.docs();
  // The stored product has the name the second pass submits, which makes that pass a duplicate.
  s.Book["products"] = nlohmann::json::array({{{"id", platform::uid()}, {"name", "灯罩"}}});
  t.d.save(s);
  for (std::string name : {"", "灯罩"}) {  // cleared, then a name another product has
    SCOPED_TRACE(name);
    ASSERT_TRUE(t.go("/?page=product"));
    t.type("product", "name", name);
    t.type("product", "details", "一套三件");
    t.type("product", "material", "PLA");
    t.type("product", "rate", "25");
    // A Windows multi-line edit breaks lines with \r\n, so the text read back below must have the
    // same pair.
    t.type("product", "notes", "先装 A\r\n再装 B");
    SendMessageW(t.widget("product", "color", "white"), BM_SETCHECK, BST_CHECKED, 0);
    SendMessageW(t.widget("product", "color", "gold"), BM_SETCHECK, BST_CHECKED, 0);
    ASSERT_TRUE(t.press("保存产品"));
    // The refusal is expected as a paragraph in the page, with no message box.
    EXPECT_TRUE(t.boxes.empty());
    EXPECT_TRUE(t.notes(name.empty() ? "操作未完成：请输入产品名称" : "操作未完成：存在同名产品"));
    EXPECT_EQ(t.shown("product", "name"), name);
    EXPECT_EQ(t.shown("product", "details"), "一套三件");
    EXPECT_EQ(t.shown("product", "material"), "PLA");
    EXPECT_EQ(t.shown("product", "rate"), "25");
    EXPECT_EQ(t.shown("product", "notes"), "先装 A\r\n再装 B");
    EXPECT_TRUE(t.ticked("product", "color", "white"));
    EXPECT_TRUE(t.ticked("product", "color", "gold"));
    // A box left alone must stay clear, or a page that ticks every colour would pass.
    EXPECT_FALSE(t.ticked("product", "color", "black"));
  }
  // Still only the seeded product: neither refused pass stored one.
  EXPECT_EQ(t.d.docs().Book["products"].size(), 1u);
}

TEST(refusedForm, aPlannerDateInTheWrongFormatCostsNoOtherField) {
  refusedDesk t;
  t.d.signIn();
  auto s = t.d.docs();
  std::string product = platform::uid();
  s.Book["products"] = nlohmann::json::array({{{"id", product}, {"name", "灯罩"}}});
  t.d.save(s);
  ASSERT_TRUE(t.go("/?page=planner&id=" + product));
  t.type("plan", "target", "120");
  // The slashes cause the refusal, as the expected message asks for dashes.
  t.type("plan", "date", "2026/12/16 8:00");
  t.type("plan", "printer", "A1-左");
  t.type("plan", "capacity", "8");
  t.type("plan", "change", "60");
  t.type("plan", "wait", "30");
  // Index 1 is the second entry. CB_SETCURSEL sends the parent no CBN_SELCHANGE.
  SendMessageW(t.widget("plan", "mode"), CB_SETCURSEL, 1, 0);     // 优先缩短用时
  SendMessageW(t.widget("plan", "profile"), CB_SETCURSEL, 1, 0);  // 机械 TK450
  SendMessageW(t.widget("plan", "final"), BM_SETCHECK, BST_CHECKED, 0);
  // Covers the opposite case to "final": a cleared box must come back cleared.
  SendMessageW(t.widget("plan", "useStock"), BM_SETCHECK, BST_UNCHECKED, 0);
  ASSERT_TRUE(t.press("保存计划"));
  EXPECT_TRUE(t.notes("操作未完成：时间格式为 年-月-日 时:分"));
  EXPECT_EQ(t.shown("plan", "target"), "120");
  EXPECT_EQ(t.shown("plan", "date"), "2026/12/16 8:00");
  EXPECT_EQ(t.shown("plan", "printer"), "A1-左");
  EXPECT_EQ(t.shown("plan", "capacity"), "8");
  EXPECT_EQ(t.shown("plan", "change"), "60");
  EXPECT_EQ(t.shown("plan", "wait"), "30");
  EXPECT_EQ(SendMessageW(t.widget("plan", "mode"), CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(SendMessageW(t.widget("plan", "profile"), CB_GETCURSEL, 0, 0), 1);
  EXPECT_TRUE(t.ticked("plan", "final", "yes"));
  EXPECT_FALSE(t.ticked("plan", "useStock", "yes"));
}

TEST(refusedForm, aRefusedSignInKeepsTheUserNameAndEmptiesThePassword) {
  refusedDesk t;  // the desk's account service does not answer: the sign-in is refused
  ASSERT_TRUE(t.go("/"));
  ASSERT_TRUE(t.w.page->login);
  t.type("login", "user", "店长");
  t.type("login", "password", "secret-1");
  ASSERT_TRUE(t.press("登录"));
  // Still being on the login page shows that no sign-in took place.
  ASSERT_TRUE(t.w.page->login);
  EXPECT_EQ(t.shown("login", "user"), "店长");
  EXPECT_EQ(t.shown("login", "password"), "");
  bool refused = false;
  // Compares only the prefix, so the reason after it may vary.
  for (auto* c : t.all("p")) refused = refused || c->label.starts_with("操作未完成：");
  EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace sf::desktop
