/*
 * Runs the account client's call function over real HTTP against a scripted server, and checks the
 * request that arrives as well as the result or error that comes back. A test first builds a
 * scriptedServer whose handler returns the raw reply, then a pointedAt that aims the client at its
 * base address, and only then calls. The client's settings are shared state, not an object the
 * test holds, so two pointedAt values must not overlap. Locals are destroyed in reverse, so the
 * settings are reset before the server goes away. The last tests also use the platform HTTP layer
 * directly.
 */
#include <gtest/gtest.h>

#include "account/client.h"
#include "account/scripted_server.h"
#include "platform/http_client.h"

namespace sf::account {
namespace {

using test::reply;
using test::scriptedServer;
using test::seenRequest;

// Points the client at a scripted server for one test and restores the built-in settings afterwards.
struct pointedAt {
  // The limit covers a whole call. Ten seconds keeps a hung call from blocking the run, and a test
  // of the limit itself passes a shorter one.
  explicit pointedAt(const std::string& base, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    configure(base, limit);
  }
  // Resetting in the destructor also covers a failed ASSERT, which returns from the test early.
  ~pointedAt() { resetSettings(); }
};

TEST(client, sendsTheRequestShapeOfTheService) {
  scriptedServer s([](const seenRequest&) { return reply(200, R"({"ok":true})"); });
  pointedAt p(s.base());
  // Passing a JSON argument, even an empty object, makes the call a POST with that body; leaving
  // it out, as in the next call, makes it a GET.
  ASSERT_TRUE(call("recovery/rotate", "tok-1", nlohmann::json::object()));
  ASSERT_TRUE(call("session", ""));
  auto seen = s.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/desktop/v1/recovery/rotate");
  EXPECT_EQ(seen[0].body, "{}");
  EXPECT_EQ(seen[0].headers["content-type"], "application/json");
  EXPECT_EQ(seen[0].headers["accept"], "application/json");
  EXPECT_EQ(seen[0].headers["authorization"], "Bearer tok-1");
  EXPECT_EQ(seen[1].method, "GET");
  // count tells an absent header from one sent with an empty value, which indexing would not.
  EXPECT_EQ(seen[1].headers.count("content-type"), 0u);
  EXPECT_EQ(seen[1].headers.count("authorization"), 0u) << "no bearer without a token";
}

TEST(client, answersOutsideTwoHundredBecomeApiErrors) {
  struct row {
    std::string raw;
    int code;
    std::string message;
  };
  // The message comes from the body's "error" field whatever the status, redirects included. An
  // empty field, or a body that isn't JSON, falls back to the generic text with the status in it,
  // and a number is turned into text, so 42 gives "42".
  const row rows[] = {
      {reply(302, "", "text/html", "Location: /elsewhere\r\n"), 302, "服务请求失败（302）"},
      {reply(302, R"({"error":"服务已迁移"})", "application/json", "Location: /x\r\n"), 302, "服务已迁移"},
      {reply(401, R"({"error":"用户名或密码错误"})"), 401, "用户名或密码错误"},
      {reply(500, R"({"error":""})"), 500, "服务请求失败（500）"},
      {reply(503, "<html>busy</html>", "text/html"), 503, "服务请求失败（503）"},
      {reply(404, R"({"error":42})"), 404, "42"},
  };
  for (const auto& r : rows) {
    scriptedServer s([&](const seenRequest&) { return r.raw; });
    pointedAt p(s.base());
    auto got = call("login", "", nlohmann::json{{"user", "a"}});
    ASSERT_FALSE(got) << r.message;
    EXPECT_EQ(got.error().message, r.message);
    EXPECT_EQ(got.error().code, r.code);
    EXPECT_TRUE(isApiError(got.error(), r.code));
    EXPECT_EQ(s.requests().size(), 1u) << "a redirect is never followed";
  }
  // A system error whose number happens to be a status is not the service's answer.
  EXPECT_FALSE(isApiError(Error{"系统错误", 401, errorKind::system}, 401));
}

TEST(client, successMustBeAJsonObject) {
  // "[]", "null" and "\"text\"" are valid JSON but not objects, so parsing alone is not enough to
  // accept an answer. The error carries code 0, not the 200 that was received.
  for (std::string body : {"[]", "null", "", "not json", "\"text\"", "{\"a\":"}) {
    scriptedServer s([&](const seenRequest&) { return reply(200, body); });
    pointedAt p(s.base());
    auto got = call("status", "t");
    ASSERT_FALSE(got) << body;
    EXPECT_EQ(got.error().message, "服务返回的内容无法识别") << body;
    EXPECT_EQ(got.error().code, 0);
  }
  scriptedServer s([](const seenRequest&) { return reply(201, R"({"user":"Alice"})"); });
  pointedAt p(s.base());
  auto got = call("status", "t");
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["user"], "Alice");
}

TEST(client, verificationCodeRequestCountsOnlyAnExplicitAcceptance) {
  struct row {
    std::string body;
    std::string type;
    bool accepted;
  };
  // The rows fix the precedence. A blank body is accepted before its type is looked at, so "" as
  // text/html passes. After that HTML is refused, by type in any letter case or by a leading "<",
  // even when the body reads {"ok":true}. A bare false counts after trimming and ignoring case,
  // but not inside an array. A non-empty "error" outweighs "ok":true.
  const row rows[] = {
      {"", "application/json", true},
      {"", "text/html", true},  // empty body: nothing says no
      {"   ", "", true},
      {"not json at all", "text/plain", true},
      {R"({"ok":true,"error":""})", "application/json", true},
      {R"({"ok":"false","sent":0})", "application/json", true},  // only boolean false refuses
      {R"([false])", "application/json", true},
      {"false", "application/json", false},
      {" FALSE\n", "text/plain", false},
      {"<html><body>login</body></html>", "text/html; charset=utf-8", false},
      {"{\"ok\":true}", "TEXT/HTML", false},
      {"  <p>hello", "application/json", false},
      {R"({"sent":false})", "application/json", false},
      {R"({"ok":false})", "application/json", false},
      {R"({"success":false})", "application/json", false},
      {R"({"ok":true,"error":"频率过高"})", "application/json", false},
  };
  for (const auto& r : rows) {
    scriptedServer s([&](const seenRequest&) { return reply(200, r.body, r.type); });
    pointedAt p(s.base());
    // This path has its own rule for 2xx answers: "" and "not json at all" pass here, while the
    // "status" call above rejects such bodies.
    auto got = call("bambu/code", "t", nlohmann::json{{"account", "13800000000"}});
    if (r.accepted) {
      // The streamed message is evaluated only when the assertion fails, so error() is not touched
      // on a successful result.
      ASSERT_TRUE(got) << r.body << " / " << got.error().message;
      // Acceptance yields an empty object whatever the server sent, so callers cannot read fields
      // such as "ok" from it.
      EXPECT_EQ(*got, nlohmann::json::object()) << r.body;
    } else {
      ASSERT_FALSE(got) << r.body;
      EXPECT_EQ(got.error().message, "拓竹暂未确认验证码请求") << r.body;
    }
  }
  // Outside 2xx the ordinary rule applies.
  scriptedServer s([](const seenRequest&) { return reply(429, R"({"error":"请稍后再试"})"); });
  pointedAt p(s.base());
  auto got = call("bambu/code", "t", nlohmann::json::object());
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "请稍后再试");
  EXPECT_EQ(got.error().code, 429);
}

TEST(client, transportFailuresNameTheCause) {
  const std::string prefix = "无法连接账号服务，请检查网络、系统时间与根证书：";
  {
    // Nothing listens on this port, so the call fails before there is any HTTP status, hence code
    // 0 below.
    pointedAt p("http://127.0.0.1:" + std::to_string(test::closedPort()) + "/");
    auto got = call("session", "t");
    ASSERT_FALSE(got);
    EXPECT_TRUE(got.error().message.starts_with(prefix)) << got.error().message;
    EXPECT_GT(got.error().message.size(), prefix.size()) << "the cause follows";
    EXPECT_EQ(got.error().code, 0);
  }
}

TEST(client, overallTimeLimitHoldsWhileTheServerSaysNothing) {
  scriptedServer s([](const seenRequest&) { return test::kStall; });
  // The 8 second bound below leaves slack for a slow machine yet stays under pointedAt's 10 second
  // default, so a call that ignored the 400 ms given here would still fail the test.
  pointedAt p(s.base(), std::chrono::milliseconds(400));
  const auto start = std::chrono::steady_clock::now();
  auto got = call("session", "t");
  // Cut off at the limit, not when the server lets go (it never would while the call lasts).
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().message.starts_with("无法连接账号服务，请检查网络、系统时间与根证书："))
      << got.error().message;
  EXPECT_NE(got.error().message.find("请求超时"), std::string::npos) << got.error().message;
}

TEST(client, plainHttpOnlyToLoopback) {
  pointedAt p("http://swapforge.invalid/");
  auto got = call("session", "t");
  ASSERT_FALSE(got);
  // Refused before any name lookup or connection: the cause is the rule, not a network failure.
  EXPECT_NE(got.error().message.find("只允许以 HTTPS 连接非本机服务"), std::string::npos) << got.error().message;

  // The host is passed bare, so IPv6 loopback is "::1" here but needs brackets inside a URL, as in
  // the checkUrl case below.
  for (std::string host : {"127.0.0.1", "127.8.9.10", "localhost", "LocalHost", "::1"})
    EXPECT_TRUE(platform::isLoopbackHost(host)) << host;
  // Near misses: a neighbouring network, too few parts, a part above 255, and names that merely
  // begin with a loopback name or address, which a prefix match would let through.
  for (std::string host :
       {"128.0.0.1", "127.0.0", "127.0.0.256", "10.0.0.1", "localhost.example", "127.0.0.1.nip.io", ""})
    EXPECT_FALSE(platform::isLoopbackHost(host)) << host;

  EXPECT_TRUE(platform::checkUrl("http://[::1]:8790/desktop/v1/login"));
  EXPECT_TRUE(platform::checkUrl("https://accounts.example.com/desktop/v1/login"));
  EXPECT_FALSE(platform::checkUrl("http://192.0.2.1/"));
  // The last three name a loopback host, so each is refused for another reason: the scheme, the
  // user part, and a port above 65535.
  EXPECT_FALSE(platform::checkUrl("ftp://127.0.0.1/"));
  EXPECT_FALSE(platform::checkUrl("http://user@127.0.0.1/"));
  EXPECT_FALSE(platform::checkUrl("http://127.0.0.1:99999/"));
}

TEST(client, answerBodyIsReadUpToFourMebibytes) {
  // An object of exactly the limit is whole; one byte more is cut and no longer decodes.
  auto object = [](std::size_t size) { return "{\"pad\":\"" + std::string(size - 10, 'x') + "\"}"; };
  // The wrapper around the padding takes 10 bytes, 8 before it and 2 after, which is why object
  // subtracts 10; a size below 10 would wrap around.
  ASSERT_EQ(object(platform::kHttpBodyLimit).size(), platform::kHttpBodyLimit);
  {
    scriptedServer s([&](const seenRequest&) { return reply(200, object(platform::kHttpBodyLimit)); });
    pointedAt p(s.base());
    EXPECT_TRUE(call("status", "t"));
  }
  {
    // Here the cut removes just the closing brace, so an oversized answer surfaces as an
    // unreadable one.
    scriptedServer s([&](const seenRequest&) { return reply(200, object(platform::kHttpBodyLimit + 1)); });
    pointedAt p(s.base());
    auto got = call("status", "t");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, "服务返回的内容无法识别");
  }
  {
    // At the HTTP layer an oversized body is not an error: of these 6 MiB the first 4 come back
    // with status 200, and a caller can notice the cut only by the length or by failing to parse.
    scriptedServer s([&](const seenRequest&) { return reply(200, std::string(6 << 20, 'y'), "text/plain"); });
    platform::httpRequest req;
    req.url = s.base();
    auto got = platform::httpSend(req);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body.size(), platform::kHttpBodyLimit);
    EXPECT_EQ(got->contentType, "text/plain");
  }
}

}  // namespace
}  // namespace sf::account
