// Every form of the page catalogue posts an action the dispatcher knows: each page is rendered with data
// enough that its forms appear (a shop with a product, a ready plan, exported and accepted batches, a
// history entry, an earlier version, printers in the monitor cache, a recovery code to acknowledge), and
// every post button is pressed with its form's own fields, as the window sends them. None may answer
// "未知操作".
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "account/session.h"
#include "app/actions.h"
#include "http/body.h"
#include "http/url.h"
#include "library/opener.h"
#include "page/page.h"
#include "platform/clock.h"
#include "shop.h"

namespace sf::app {
namespace {

namespace fs = std::filesystem;

json printerOf(const std::string& id, const std::string& state) {
  return json{{"deviceID", id},
              {"name", "A1-" + id},
              {"model", "A1"},
              {"state", state},
              {"progress", 40},
              {"remaining", 75},
              {"fileName", "x.gcode.3mf"},
              {"stale", false},
              {"controllable", true},
              {"filaments", json::array({{{"slot", 1}, {"color", "F2F2F2"}, {"material", "PLA"}}})},
              {"appearance", nullptr},
              {"events", json::array({{{"label", "换盘"}, {"code", "0300"}}})}};
}

// The shop with everything a page shows a form for; `pages` are the targets to render.
struct catalogue {
  shop w;
  std::string plan, open, accepted;
  std::vector<std::string> pages;

  catalogue() {
    plan = w.manual(12, 3, 5);
    open = w.printed(plan, 1);
    accepted = w.printed(plan, 2);
    EXPECT_EQ(w.accept(accepted, {5}), "");
    w.act({{"act", "category"}, {"page", "categories"}, {"id", ""}, {"name", "支架"}});
    EXPECT_EQ(w.notice(), "");
    auto s = w.docs();
    s.Queue["rows"] = json::array({{{"slice", w.slice}, {"plate", 1}, {"copies", 2}}});
    s.History = json::array({{{"id", open},
                              {"generatedAt", platform::appleNow()},
                              {"openedAt", platform::appleNow()},
                              {"profile", "tk450-electric"},
                              {"swaps", 4},
                              {"items", json::array({{{"id", 1}, {"name", "杯垫"}, {"plate", 1}, {"count", 5}}})}}});
    s.Book["stock"] = {{w.keyA, 3}};
    s.Book["prices"] = {{"PLA #00AE42", 80}};
    w.save(s);
    // An earlier version of the workspace: the data page offers to go back to it.
    auto earlier = w.a.work->home / platform::uid();
    fs::create_directories(earlier);
    test::writeAll(earlier / "state.json", "{}");
    // An opening program that does not exist: "open" is refused instead of starting anything.
    test::writeAll(w.tmp / std::string(library::kOpenerFile), "/nonexistent/opener.exe");

    std::string category = w.docs().Catalog["categories"][0]["id"];
    pages = {"/",
             "/?page=printer&id=P1",
             "/?page=printer&id=P2",
             "/?page=printer&id=P3",
             "/?page=binding",
             "/?page=data",
             "/?page=library",
             "/?page=slice&id=" + w.slice,
             "/?page=categories",
             "/?page=queue",
             "/?page=result&id=" + open,
             "/?page=history",
             "/?page=products",
             "/?page=product&id=" + w.cup,
             "/?page=product",
             "/?page=colors",
             "/?page=plans",
             "/?page=planner&id=" + w.cup,
             "/?page=planner&id=" + plan,
             "/?page=plan&id=" + plan,
             "/?page=batch&id=" + open,
             "/?page=batch&id=" + accepted,
             "/?page=stock",
             "/?page=nonsense",
             "/?page=library&cat=" + category};
  }

  // What a signed-in window holds besides the files: printers in the cache, fresh, and a code to save.
  void session() {
    json printers = json::array({printerOf("P1", "IDLE"), printerOf("P2", "RUNNING"), printerOf("P3", "PAUSE")});
    w.a.monitor = account::monitorCache{json{{"live", true},
                                             {"printers", printers},
                                             {"authenticated", true},
                                             {"notice", "已绑定拓竹账号 138****0000"},
                                             {"updatedAt", "2026-12-15 22:00:00"}}};
    w.a.updated = std::chrono::system_clock::now();
    w.a.secretNote = "ABCD-EFGH-JKLM";
  }
};

// The post buttons of a page: the index among the page's controls and a name for messages.
std::vector<std::pair<std::size_t, std::string>> postButtons(const page::desktopPage& p) {
  std::vector<std::pair<std::size_t, std::string>> out;
  for (std::size_t i = 0; i < p.controls.size(); ++i) {
    const auto& c = p.controls[i];
    if (c->kind == "button" && c->form && c->form->post) out.push_back({i, c->label});
  }
  return out;
}

std::string post(desk& d, const page::desktopForm& form, const page::control* pressed, std::string& action) {
  auto values = page::formValues(form, pressed, nullptr);
  action = http::actionOf(values);
  d.a.notice.clear();
  auto r = http::request::make("POST", "http://desktop.invalid" + form.path,
                               std::make_unique<http::stringReader>(http::encodeValues(values)));
  r->addCookie(d.a.cookie, d.a.token);
  r->header.set("Content-Type", "application/x-www-form-urlencoded");
  http::memoryResponse w;
  browser(d.a, w, *r);
  // The router took the post (a bad token or host would be answered before any action with an error): a
  // redirect, or what "quit" and "backup" write themselves.
  EXPECT_TRUE(w.code() == 303 || ((action == "quit" || action == "backup") && w.code() == 200))
      << action << " answered " << w.code();
  return d.a.notice;
}

// Copies the files under `from` into `to` (which exists). By hand: MinGW's recursive copy refuses an existing
// folder under Wine.
void copyTree(const fs::path& from, const fs::path& to) {
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    auto target = to / fs::relative(e.path(), from);
    if (e.is_directory()) {
      fs::create_directories(target);
    } else {
      fs::remove(target);
      fs::copy_file(e.path(), target);
    }
  }
}

TEST(everyForm, postsAnActionTheDispatcherKnows) {
  catalogue c;
  // The files as they stand; restored before every press, so each form meets the data its page showed.
  test::tempDir snapshot;
  copyTree(c.w.tmp.path(), snapshot.path());
  auto restore = [&] {
    for (const auto& e : fs::directory_iterator(c.w.tmp.path())) fs::remove_all(e.path());
    copyTree(snapshot.path(), c.w.tmp.path());
    c.w.signIn("李雷");
    c.session();
    c.w.a.notice.clear();  // what the last press said: not part of the page pressed next
  };

  std::set<std::string> reached;
  int pressed = 0;
  for (const auto& target : c.pages) {
    restore();
    auto page = c.w.get(target);
    ASSERT_EQ(page.code(), 200) << target;
    auto model = page::buildDesktopPage(page.body());
    ASSERT_TRUE(model) << target;
    auto buttons = postButtons(*model);
    for (const auto& [index, label] : buttons) {
      SCOPED_TRACE(target + " · " + label);
      restore();
      // The page again after the restore: the same markup, with the form token of this window.
      auto again = page::buildDesktopPage(c.w.get(target).body());
      ASSERT_TRUE(again);
      ASSERT_LT(index, again->controls.size());

      const auto* button = again->controls[index].get();
      ASSERT_EQ(button->label, label);
      std::string action;
      auto notice = post(c.w, *button->form, button, action);
      EXPECT_TRUE(isAction(action)) << action;
      EXPECT_NE(notice, "操作未完成：未知操作") << action;
      reached.insert(action);
      ++pressed;
    }
  }

  // Signed out: the sign-in and recovery forms and the quit form.
  for (std::string target : {"/", "/?page=recover"}) {
    desk out(pages::real);
    auto model = page::buildDesktopPage(out.get(target).body());
    ASSERT_TRUE(model);
    for (const auto& [index, label] : postButtons(*model)) {
      SCOPED_TRACE(target + " · " + label);
      std::string action;
      auto notice = post(out, *model->controls[index]->form, model->controls[index].get(), action);
      EXPECT_TRUE(isAction(action)) << action;
      EXPECT_NE(notice, "操作未完成：未知操作") << action;
      reached.insert(action);
      ++pressed;
    }
  }

  // Every action a page offers was reached ("setup" needs a service without accounts: the headless test
  // posts it).
  for (const char* action :
       {"ack",       "appearance", "associate",    "backup",        "bind",         "category", "color",
        "component", "control",    "delcomponent", "deleteproduct", "dropcategory", "export",   "exportOptions",
        "finish",    "import",     "loadplan",     "login",         "logout",       "open",     "pin",
        "plan",      "preflight",  "previous",     "price",         "printed",      "product",  "quit",
        "recover",   "refresh",    "removeplan",   "reserve",       "restore",      "resume",   "retry",
        "rotate",    "row",        "send",         "slice",         "stock",        "unbind",   "unlink",
        "addqueue",  "up",         "down",         "accept"})
    EXPECT_TRUE(reached.contains(action)) << action << " is offered by no form of the catalogue";
  EXPECT_GT(pressed, 60);
}

}  // namespace
}  // namespace sf::app
