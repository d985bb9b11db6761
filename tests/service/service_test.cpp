/*
 * Checks sign-in, sessions, throttling, recovery codes, error replies and file modes against a
 * real account service running on a thread of this process. A test that needs the service builds
 * its own liveService, which points the process-wide client at its port, so two must not overlap.
 * Users are added straight in the store, while logins go over HTTP and yield a token that later
 * calls pass back. Sessions age when a test moves `s.clock`, without any sleeping.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/http_client.h"
#include "service/throttle.h"
#include "service_fixture.h"

namespace sf::service {
namespace {

using json = nlohmann::json;

Result<json> login(const std::string& user, const std::string& password) {
  return account::call("login", "", json{{"user", user}, {"password", password}});
}

TEST(service, signsInIgnoringLetterCaseAndAnswersTheStoredSpelling) {
  test::liveService s;
  s.addUser("Alice", "correct horse");
  auto a = login("ALICE", "correct horse");
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ((*a)["user"], "Alice");
  EXPECT_EQ((*a)["token"].get<std::string>().size(), 64u);
  // Exact equality holds because the service reads the same clock, which stands still until a test
  // moves it; 30 days are 2,592,000 seconds.
  EXPECT_EQ((*a)["expires"], s.clock + 30 * 24 * 3600);
  EXPECT_FALSE(a->contains("recovery")) << "a plain sign-in issues no recovery code";

  auto token = (*a)["token"].get<std::string>();
  auto session = account::call("session", token);
  ASSERT_TRUE(session);
  EXPECT_EQ(*session, (json{{"user", "Alice"}, {"expires", (*a)["expires"]}}));

  auto status = account::call("status", token);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["live"], false);
  EXPECT_EQ((*status)["printers"], json::array());
  EXPECT_EQ((*status)["authenticated"], false);
  EXPECT_FALSE((*status)["notice"].get<std::string>().empty());
  EXPECT_TRUE((*status)["updatedAt"].is_string());

  auto dup = s.store->addUser("alice", "other password");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().code, 409);
}

TEST(service, refusesWrongSecretsAndDeadTokens) {
  test::liveService s;
  s.addUser("Alice", "correct horse");
  // Alice fails twice here, below the five failures that the next test needs for a block, so the
  // right password still works afterwards.
  for (auto [user, password] : {std::pair{"Alice", "wrong"}, {"Nobody", "correct horse"}, {"Alice", ""}}) {
    auto a = login(user, password);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().code, 401);
    EXPECT_EQ(a.error().message, "用户名或密码错误") << "unknown users look the same";
  }
  auto token = (*login("Alice", "correct horse"))["token"].get<std::string>();
  for (std::string bad : {std::string(), std::string("0000"), token + "0"}) {
    auto r = account::call("session", bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().code, 401);
  }

  // The session ends with its expiry second.
  s.clock += 30 * 24 * 3600 - 1;
  // A session is valid while the clock is below `expires`: one second before it still works, and
  // at the exact second it is refused.
  EXPECT_TRUE(account::call("session", token));
  s.clock += 1;
  auto expired = account::call("session", token);
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().code, 401);

  // Deleting the user ends its sessions.
  auto fresh = (*login("Alice", "correct horse"))["token"].get<std::string>();
  ASSERT_TRUE(s.store->deleteUser("ALICE"));
  auto gone = account::call("recovery/rotate", fresh, json::object());
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, 401);
  EXPECT_FALSE(s.store->deleteUser("Alice"));

  // Logout ends exactly that session.
  s.addUser("Bob", "bob secret");
  auto one = (*login("bob", "bob secret"))["token"].get<std::string>();
  auto two = (*login("bob", "bob secret"))["token"].get<std::string>();
  ASSERT_TRUE(account::call("logout", one, json::object()));
  EXPECT_FALSE(account::call("session", one));
  EXPECT_TRUE(account::call("session", two));
}

TEST(service, throttlesRepeatedFailures) {
  test::liveService s;
  s.addUser("Alice", "correct horse");
  // The failures are sent as alice and the blocked attempt as Alice, so changing letter case does
  // not avoid the wait. The fifth failure still gets 401; the block begins with the next attempt.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login("alice", "guess").error().code, 401);
  auto blocked = login("Alice", "correct horse");
  ASSERT_FALSE(blocked) << "even the right password waits";
  EXPECT_EQ(blocked.error().code, 429);
  EXPECT_NE(blocked.error().message.find("尝试次数过多"), std::string::npos);

  // The back-off doubles with each failure and a success forgets the name.
  throttle t(5, std::chrono::seconds(1), std::chrono::seconds(60));
  auto now = throttle::clock::now();
  for (int i = 0; i < 4; ++i) t.failed("k", now);
  EXPECT_EQ(t.wait("k", now), 0);
  // From the fifth failure on, the wait is 1 s doubled for each further one: failure 5 gives 1,
  // failure 6 gives 2. The ten that follow make 16, where 2^11 would be 2048 s, so the limit of 60
  // applies.
  t.failed("k", now);
  EXPECT_EQ(t.wait("k", now), 1);
  t.failed("k", now + std::chrono::seconds(1));
  EXPECT_EQ(t.wait("k", now + std::chrono::seconds(1)), 2);
  for (int i = 0; i < 10; ++i) t.failed("k", now + std::chrono::seconds(2));
  EXPECT_EQ(t.wait("k", now + std::chrono::seconds(2)), 60) << "capped";
  t.succeeded("k");
  EXPECT_EQ(t.wait("k", now), 0);
}

TEST(service, recoveryCodeSetsANewPasswordOnce) {
  test::liveService s;
  auto code = s.addUser("Alice", "old password");
  auto wrong =
      account::call("recover", "", json{{"user", "Alice"}, {"recovery", "AAAA-AAAA"}, {"password", "new password"}});
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().code, 401);

  auto lower = code;
  // The cast matters because std::tolower is undefined for a negative char.
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto r = account::call("recover", "", json{{"user", "alice"}, {"recovery", lower}, {"password", "new password"}});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["user"], "Alice");
  auto next = (*r)["recovery"].get<std::string>();
  EXPECT_FALSE(next.empty());
  EXPECT_NE(next, code);
  EXPECT_TRUE(login("Alice", "new password"));
  EXPECT_EQ(login("Alice", "old password").error().code, 401);
  EXPECT_EQ(account::call("recover", "", json{{"user", "Alice"}, {"recovery", code}, {"password", "third password"}})
                .error()
                .code,
            401)
      << "a code works once";

  // The token came from the recover call, so this also shows that recovery leaves the user signed
  // in.
  auto rotated = account::call("recovery/rotate", (*r)["token"].get<std::string>(), json::object());
  ASSERT_TRUE(rotated);
  EXPECT_NE((*rotated)["recovery"], next);
}

TEST(service, answersJsonErrorsAndAHomePage) {
  test::liveService s;
  // The token is not a real one, yet the answer is 404 and not 401: an unknown path is reported
  // even with a bad token.
  auto unknown = account::call("printer/unknown", "t", json::object());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, 404);
  EXPECT_EQ(unknown.error().message, "接口不存在");
  // [1] is well-formed JSON but an array, so parsing alone does not get a body accepted. It goes
  // through httpSend to control the raw text.
  auto notJson =
      platform::httpSend({"POST", s.base() + "desktop/v1/login", {{"Content-Type", "application/json"}}, "[1]"});
  ASSERT_TRUE(notJson);
  EXPECT_EQ(notJson->status, 400);
  EXPECT_EQ(json::parse(notJson->body)["error"], "请求内容无效");

  auto home = platform::httpSend({"GET", s.base(), {}, std::nullopt});
  ASSERT_TRUE(home);
  EXPECT_EQ(home->status, 200);
  EXPECT_TRUE(home->contentType.starts_with("text/html"));
  EXPECT_NE(home->body.find("栎舟账号服务"), std::string::npos);
}

TEST(service, databaseIsOwnerOnly) {
#ifdef _WIN32
  GTEST_SKIP() << "on Windows owner-only access is the ACL a file inherits from the user's profile, not a mode "
                  "the service sets, and Wine keeps no ACLs to look at";
#else
  test::liveService s;
  struct stat st {};
  ASSERT_EQ(::stat((s.dir.path() / "service" / "accounts.sqlite").c_str(), &st), 0);
  // 077 covers group and others: 0600 leaves 0, while 0644 would leave 044.
  EXPECT_EQ(st.st_mode & 077, 0u);
  ASSERT_EQ(::stat((s.dir.path() / "service").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
#endif
}

}  // namespace
}  // namespace sf::service
