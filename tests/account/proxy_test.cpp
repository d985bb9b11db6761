// Proxies from the environment: HTTPS_PROXY carries requests to remote hosts (a CONNECT tunnel through the
// proxy), NO_PROXY names hosts that go direct, loopback hosts never use a proxy. The proxy is a scripted
// server on loopback that refuses the tunnel, so nothing leaves the machine.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "account/scripted_server.h"
#include "platform/http_client.h"

namespace sf::platform {
namespace {

using test::reply;
using test::scriptedServer;
using test::seenRequest;

// Sets environment variables for one test and restores them afterwards.
class scopedEnv {
 public:
  explicit scopedEnv(const std::vector<std::pair<const char*, const char*>>& vars) {
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      set(name, nullptr);
    }
    for (const auto& [name, value] : vars) set(name, value);
  }
  ~scopedEnv() {
    for (const auto& [name, value] : saved_) set(name.c_str(), value ? value->c_str() : nullptr);
  }

 private:
  static void set(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value ? value : "");
#else
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
#endif
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

httpRequest to(std::string url) {
  httpRequest r;
  r.url = std::move(url);
  r.limit = std::chrono::seconds(5);
  return r;
}

TEST(proxy, remoteHttpsGoesThroughTheProxyUnlessNoProxyNamesIt) {
  scriptedServer proxy([](const seenRequest&) { return reply(403, "no tunnel", "text/plain"); });
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
  struct row {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;
    bool proxied;
  } rows[] = {
      {"upper case", {{"HTTPS_PROXY", proxyUrl.c_str()}}, true},
      {"lower case", {{"https_proxy", proxyUrl.c_str()}}, true},
      {"other host in NO_PROXY",
       {{"HTTPS_PROXY", proxyUrl.c_str()}, {"NO_PROXY", "example.com, .other.invalid"}},
       true},
      {"host in NO_PROXY", {{"HTTPS_PROXY", proxyUrl.c_str()}, {"NO_PROXY", "example.com,swapforge.invalid"}}, false},
      {"domain in no_proxy", {{"HTTPS_PROXY", proxyUrl.c_str()}, {"no_proxy", ".invalid"}}, false},
      {"NO_PROXY star", {{"HTTPS_PROXY", proxyUrl.c_str()}, {"NO_PROXY", "*"}}, false},
      {"only HTTP_PROXY", {{"HTTP_PROXY", proxyUrl.c_str()}}, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const auto before = proxy.requests().size();
    {
      scopedEnv e(r.env);
      // Refused either way: the tunnel by the proxy, the direct way by the name lookup.
      EXPECT_FALSE(httpSend(to("https://api.swapforge.invalid/desktop/v1/session")));
    }
    auto seen = proxy.requests();
    if (r.proxied) {
      ASSERT_EQ(seen.size(), before + 1);
      EXPECT_EQ(seen.back().method, "CONNECT");
      EXPECT_EQ(seen.back().target, "api.swapforge.invalid:443");
    } else {
      EXPECT_EQ(seen.size(), before);
    }
  }
}

TEST(proxy, loopbackNeverGoesThroughTheProxy) {
  scriptedServer proxy([](const seenRequest&) { return reply(502, "proxied", "text/plain"); });
  scriptedServer service([](const seenRequest&) { return reply(200, "{}"); });
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port());
  scopedEnv e({{"HTTP_PROXY", proxyUrl.c_str()}, {"HTTPS_PROXY", proxyUrl.c_str()}});
  auto got = httpSend(to(service.base() + "desktop/v1/session"));
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(service.requests().size(), 1u);
  EXPECT_TRUE(proxy.requests().empty());
}

}  // namespace
}  // namespace sf::platform
