// The first account of a fresh local service, made from the sign-in page: only from this machine, only
// while the service holds no account, and through the page's own form and action.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/app.h"
#include "app/router.h"
#include "app/screens.h"
#include "app/session.h"
#include "base/escape.h"
#include "service_fixture.h"

namespace sf::app {
namespace {

using json = nlohmann::json;

// Joins message and code into one string, such as "用户名无效 (400)", so that a table row checks both
// at once. An accepted call gives "(accepted)", which matches no expected refusal.
std::string setupError(const Result<json>& r) {
  return r ? std::string("(accepted)") : r.error().message + " (" + std::to_string(r.error().code) + ")";
}

TEST(firstAccount, theEndpointServesOnlyTheFirstAccountOfThisMachine) {
  test::liveService service;
  // Without a body the call asks whether setup is open; with one it creates the account.
  auto open = account::call("setup", "");
  ASSERT_TRUE(open) << open.error().message;
  EXPECT_EQ((*open)["open"], true);

  auto made = account::call("setup", "", json{{"user", "店主"}, {"password", "eight chars"}});
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ((*made)["user"], "店主");
  EXPECT_FALSE((*made)["token"].get<std::string>().empty());
  EXPECT_EQ((*made)["recovery"].get<std::string>().size(), 19u);
  // The token from setup is a working session already, with no separate login.
  auto session = account::call("session", (*made)["token"].get<std::string>());
  ASSERT_TRUE(session) << session.error().message;

  // Once an account exists the endpoint is gone, exactly like a path the service never had.
  auto unknown = account::call("no-such-endpoint", "");
  for (auto again : {account::call("setup", ""),
                     account::call("setup", "", json{{"user", "second"}, {"password", "eight chars"}})}) {
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, 404);
    // The same message as for an unknown path, so the answer does not reveal that setup once
    // existed here.
    EXPECT_EQ(again.error().message, unknown.error().message);
  }
  auto users = service.store->listUsers();
  ASSERT_TRUE(users);
  ASSERT_EQ(users->size(), 1u);
  EXPECT_EQ((*users)[0].name, "店主");
}

TEST(firstAccount, fromAnotherMachineItDoesNotExist) {
  for (std::string peer : {"192.168.1.20", "::ffff:10.0.0.7", "fe80::1"}) {
    SCOPED_TRACE(peer);
    // The function replaces the caller's address as the service sees it: a private IPv4 address,
    // one written as IPv6, and a link-local IPv6 address.
    test::liveService service(1, [peer](const std::string&) { return peer; });
    for (auto r : {account::call("setup", ""),
                   account::call("setup", "", json{{"user", "intruder"}, {"password", "eight chars"}})}) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().code, 404);
    }
    // The refusal alone is not enough: the store must still be empty after the attempt to create
    // an account.
    EXPECT_FALSE(*service.store->hasUsers());
  }
}

TEST(firstAccount, badInputCreatesNothing) {
  test::liveService service;
  struct badCase {
    json body;
    std::string message;
  } cases[] = {
      {{{"user", ""}, {"password", "eight chars"}}, "用户名无效 (400)"},
      {{{"user", std::string(10'000, 'a')}, {"password", "eight chars"}}, "用户名无效 (400)"},
      {{{"user", "tab\there"}, {"password", "eight chars"}}, "用户名无效 (400)"},
      {{{"user", "owner"}, {"password", "short"}}, "新密码至少需要 8 个字符 (400)"},
      {{{"user", "owner"}, {"password", std::string(5000, 'p')}}, "密码过长 (400)"},
      {{{"user", "owner"}}, "新密码至少需要 8 个字符 (400)"},
  };
  // The cases share one service, so each must leave it without accounts; otherwise the following
  // ones would get 404 instead of their 400.
  for (const auto& c : cases) {
    EXPECT_EQ(setupError(account::call("setup", "", c.body)), c.message) << c.body.dump().substr(0, 80);
    EXPECT_FALSE(*service.store->hasUsers());
  }
  // A missing "open" member counts as false and fails the check.
  EXPECT_EQ(account::call("setup", "")->value("open", false), true) << "still open after the refusals";
}

// Each caller uses a different name, so a clash of names cannot be what stops the other five. The
// service has to check for accounts and create one as a single step.
TEST(firstAccount, racingCallersCreateExactlyOne) {
  test::liveService service;
  std::atomic<int> made{0}, refused{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 6; ++i)
    callers.emplace_back([&, i] {
      auto r = account::call("setup", "", json{{"user", "user" + std::to_string(i)}, {"password", "eight chars"}});
      (r ? made : refused)++;
      // The losers must get the plain 404 of a closed setup, not a server error.
      if (!r) {
        EXPECT_EQ(r.error().code, 404) << r.error().message;
      }
    });
  // Joined before the counters are read, and before the locals that the threads refer to go away.
  for (auto& t : callers) t.join();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(refused, 5);
  EXPECT_EQ(service.store->listUsers()->size(), 1u);
}

// Drives the sign-in page without a browser, against a live service. `data` is declared before
// `a`, whose initializer needs its path.
struct page {
  test::liveService service;
  test::tempDir data;
  std::unique_ptr<app> a = makeApp(data.path());

  page() {
    auto loaded = loadScreens();
    EXPECT_TRUE(loaded) << loaded.error().message;
  }

  http::memoryResponse send(const std::string& method, const std::string& target, std::string body = {}) {
    auto r = http::request::make(method, "http://desktop.invalid" + target, std::make_unique<http::stringReader>(body));
    EXPECT_TRUE(r);
    // The app's own cookie and token go with each request, as from a browser that already has the
    // app open.
    r->addCookie(a->cookie, a->token);
    if (method == "POST") r->header.set("Content-Type", "application/x-www-form-urlencoded");
    http::memoryResponse w;
    // The handler is called directly and its answer is caught in memory.
    browser(*a, w, *r);
    return w;
  }
  // Sends the csrf value both as a form field and as the key in the address. Values are escaped,
  // so spaces and Chinese text arrive intact; field names are not, so they must be plain.
  http::memoryResponse post(std::initializer_list<std::pair<std::string, std::string>> fields) {
    std::string body = "csrf=" + base::queryEscape(a->csrf);
    for (const auto& [k, v] : fields) body += "&" + k + "=" + base::queryEscape(v);
    return send("POST", "/action?key=" + a->csrf, body);
  }
};

TEST(firstAccount, theSignInPageOffersItAndItsFormPostsTheSetupAction) {
  page p;
  auto first = p.send("GET", "/").body();
  EXPECT_NE(first.find("<h2>创建本机账号</h2>"), std::string::npos) << first;
  EXPECT_EQ(first.find("<h2>登录工作台</h2>"), std::string::npos) << "no sign-in form while there is no account";
  EXPECT_NE(first.find("name='act' value='setup'"), std::string::npos) << first;
  EXPECT_NE(first.find("name=\"password2\""), std::string::npos);

  // The second password differs by its final "!". The page must refuse with no session begun and
  // no account created.
  p.post({{"act", "setup"}, {"user", "店主"}, {"password", "eight chars"}, {"password2", "eight chars!"}});
  EXPECT_EQ(p.a->notice, "操作未完成：两次输入的密码不一致");
  EXPECT_FALSE(p.a->work);
  EXPECT_FALSE(*p.service.store->hasUsers());
  // Cleared so that the empty notice expected below speaks for the next post.
  p.a->notice.clear();

  // The spaces around the name are deliberate: the account must come out as "店主".
  auto done = p.post({{"act", "setup"}, {"user", " 店主 "}, {"password", "eight chars"}, {"password2", "eight chars"}});
  EXPECT_EQ(done.sentHeader().get("Location"), "/");
  EXPECT_TRUE(p.a->notice.empty()) << p.a->notice;
  ASSERT_TRUE(p.a->work);
  EXPECT_EQ(p.a->t.User, "店主");
  EXPECT_EQ(p.a->secretNote.size(), 19u) << "the recovery code is shown once";
  // The recovery code has to appear on the page that follows the redirect.
  auto signedIn = p.send("GET", "/").body();
  EXPECT_NE(signedIn.find(p.a->secretNote), std::string::npos);

  // Signed out again, the page offers only the sign-in: the account exists.
  p.post({{"act", "logout"}});
  auto later = p.send("GET", "/").body();
  EXPECT_NE(later.find("<h2>登录工作台</h2>"), std::string::npos);
  // Searches for the bare words, not the heading, so that no other trace of the offer passes
  // unnoticed.
  EXPECT_EQ(later.find("创建本机账号"), std::string::npos);
  // A form kept from before gets a plain refusal and creates nothing.
  p.post({{"act", "setup"}, {"user", "second"}, {"password", "eight chars"}, {"password2", "eight chars"}});
  // The notice names both reasons for which the service answers 404: an account exists, or the
  // caller is on another machine.
  EXPECT_EQ(p.a->notice, "操作未完成：账号服务已有账号或不在本机，请直接登录");
  EXPECT_EQ(p.service.store->listUsers()->size(), 1u);
}

}  // namespace
}  // namespace sf::app
