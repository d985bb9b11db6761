// Signing in through the router against the real account service.
#include <gtest/gtest.h>

#include "account/session.h"
#include "app/app.h"
#include "app/router.h"
#include "base/escape.h"
#include "platform/files.h"
#include "platform/protect.h"
#include "service_fixture.h"
#include "store/workspace.h"

namespace sf::app {
namespace {

// `service` must be declared before `a`: its constructor points the client at the running server
// before the app is made, and it is destroyed after the app. `data` is the workbench's own folder,
// separate from the service's.
struct fixture {
  test::liveService service;
  test::tempDir data;
  std::unique_ptr<app> a = makeApp(data.path());

  http::memoryResponse post(std::initializer_list<std::pair<std::string, std::string>> fields) {
    // The current csrf goes into both the form and the address, read afresh for each post so that
    // it follows the change at logout. Values are escaped but field names are not, so names must
    // be plain.
    std::string body = "csrf=" + base::queryEscape(a->csrf);
    for (const auto& [k, v] : fields) body += "&" + k + "=" + base::queryEscape(v);
    auto r = http::request::make("POST", "http://desktop.invalid/action?key=" + a->csrf,
                                 std::make_unique<http::stringReader>(body));
    EXPECT_TRUE(r);
    r->addCookie(a->cookie, a->token);
    r->header.set("Content-Type", "application/x-www-form-urlencoded");
    http::memoryResponse w;
    browser(*a, w, *r);
    return w;
  }
};

TEST(signin, loginRotateLogoutThroughTheRouter) {
  fixture f;
  f.service.addUser("Alice", "correct horse");

  auto w = f.post({{"act", "login"}, {"page", ""}, {"user", " alice "}, {"password", "correct horse"}});
  EXPECT_EQ(w.code(), 303);
  EXPECT_EQ(w.sentHeader().get("Location"), "/");
  EXPECT_TRUE(f.a->notice.empty()) << f.a->notice;
  ASSERT_TRUE(f.a->work);
  // The form sent " alice "; the app keeps the spelling the service answered, and the home folder
  // is derived from it.
  EXPECT_EQ(f.a->t.User, "Alice");
  EXPECT_EQ(f.a->work->home, store::accountRoot(f.data.path(), "Alice"));
  EXPECT_TRUE(platform::isFolder(f.a->work->dir));
  EXPECT_TRUE(f.a->secretNote.empty());
  // The session is kept only where the system protects it for the user (DPAPI on Windows); a new run then
  // resumes it, and otherwise starts signed out.
  const bool kept = platform::protect("probe", true).has_value();
  EXPECT_EQ(platform::pathExists(f.data / "session.dat"), kept);
  // A second app over the same folder plays the next run of the program.
  auto next = makeApp(f.data.path());
  account::restoreLogin(*next);
  EXPECT_EQ(static_cast<bool>(next->work), kept);

  f.post({{"act", "rotate"}, {"page", "account"}, {"confirm", "yes"}});
  auto code = f.a->secretNote;
  EXPECT_EQ(code.size(), 19u) << f.a->notice;
  // Without the confirm field nothing is rotated, so `code` stays valid for the recovery below.
  f.post({{"act", "rotate"}, {"page", "account"}});
  EXPECT_EQ(f.a->notice, "操作未完成：请先确认更换恢复码");
  EXPECT_EQ(f.a->secretNote, code) << "shown until acknowledged";
  f.a->notice.clear();
  f.post({{"act", "ack"}, {"page", "account"}});
  EXPECT_TRUE(f.a->secretNote.empty());

  auto token = f.a->t.Token;
  auto csrf = f.a->csrf;
  // Puts a file there even where the login kept none, so that its removal is tested on each
  // platform.
  test::writeAll(f.data / "session.dat", "kept");
  auto out = f.post({{"act", "logout"}, {"page", "account"}});
  EXPECT_EQ(out.sentHeader().get("Location"), "/");
  EXPECT_FALSE(f.a->work);
  EXPECT_NE(f.a->csrf, csrf);
  EXPECT_FALSE(platform::pathExists(f.data / "session.dat"));
  EXPECT_EQ(account::call("session", token).error().code, 401) << "the service ended the session too";

  // The old page's form no longer validates.
  auto stale = http::request::make("POST", "http://desktop.invalid/action?key=" + csrf,
                                   std::make_unique<http::stringReader>("csrf=" + csrf + "&act=login"));
  // Cookie and token are the current ones, so the 403 comes from the old csrf alone.
  stale->addCookie(f.a->cookie, f.a->token);
  stale->header.set("Content-Type", "application/x-www-form-urlencoded");
  http::memoryResponse refused;
  browser(*f.a, refused, *stale);
  EXPECT_EQ(refused.code(), 403);

  // Recovery with the code signs in and shows the next code; the other spelling reaches the same home.
  auto home = store::accountRoot(f.data.path(), "Alice");
  // The code travels in `extra`, and the spaces around it must be ignored. It was issued before
  // the logout, which does not void it.
  auto rec = f.post({{"act", "recover"}, {"user", "ALICE"}, {"extra", " " + code + " "}, {"password", "new horse!"}});
  EXPECT_EQ(rec.sentHeader().get("Location"), "/");
  ASSERT_TRUE(f.a->work) << f.a->notice;
  EXPECT_EQ(f.a->t.User, "Alice");
  EXPECT_EQ(f.a->work->home, home);
  EXPECT_FALSE(f.a->secretNote.empty());
  EXPECT_NE(f.a->secretNote, code);
}

TEST(signin, failuresBecomeTheNextPagesNotice) {
  fixture f;
  f.service.addUser("Alice", "correct horse");
  auto w = f.post({{"act", "login"}, {"user", "Alice"}, {"password", "wrong"}});
  // A failed login redirects like a successful one; the outcome shows in the app's state, where
  // `notice` waits for the next page and `work` stays empty.
  EXPECT_EQ(w.sentHeader().get("Location"), "/");
  EXPECT_EQ(f.a->notice, "操作未完成：用户名或密码错误");
  EXPECT_FALSE(f.a->work);
}

}  // namespace
}  // namespace sf::app
