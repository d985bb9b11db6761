// The real local account service in this process, on an ephemeral loopback port, with a clock the test
// moves, the cheapest password hashing, and the Bambu binding and printer fleet with a chosen speed of
// the simulated clock.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "account/client.h"
#include "platform/clock.h"
#include "service/accounts.h"
#include "service/monitor.h"
#include "service/server.h"
#include "support/temp.h"

namespace sf::test {

struct liveService {
  tempDir dir;
  std::atomic<std::int64_t> clock{platform::unixNow()};
  std::unique_ptr<service::accounts> store;
  std::unique_ptr<service::monitor> printers;
  std::unique_ptr<service::server> http;
  std::thread runner;

  // `peer` fakes the address requests seem to come from.
  explicit liveService(double simSpeed = 1, std::function<std::string(const std::string&)> peer = {},
                       service::lanOptions lan = {}) {
    service::accountOptions o;
    o.cost = service::hashCost::minimal;
    o.now = [this] { return clock.load(); };
    auto s = service::accounts::open(dir / "service", o);
    if (!s) {
      ADD_FAILURE() << s.error().message;
      return;
    }
    store = std::move(*s);
    auto m = service::monitor::open(
        dir / "service", {.now = [this] { return clock.load(); }, .simSpeed = simSpeed, .lan = std::move(lan)});
    if (!m) {
      ADD_FAILURE() << m.error().message;
      return;
    }
    printers = std::move(*m);
    service::serverOptions so;
    so.port = 0;
    so.peerAddress = std::move(peer);
    auto h = service::server::bind(*store, so, printers.get());
    if (!h) {
      ADD_FAILURE() << h.error().message;
      return;
    }
    http = std::move(*h);
    runner = std::thread([this] { (void)http->run(); });
    http->waitUntilRunning();
    account::configure(base(), std::chrono::seconds(10));
  }
  ~liveService() {
    account::resetSettings();
    if (http) http->stop();
    if (runner.joinable()) runner.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(http->boundPort()) + "/"; }
  std::string addUser(const std::string& name, const std::string& password) {
    auto code = store->addUser(name, password);
    EXPECT_TRUE(code) << code.error().message;
    return code ? *code : std::string();
  }
  // A new user signed in: its bearer token.
  std::string signedIn(const std::string& name) {
    addUser(name, name + " password");
    auto a = account::call("login", "", nlohmann::json{{"user", name}, {"password", name + " password"}});
    EXPECT_TRUE(a) << (a ? "" : a.error().message);
    return a ? (*a)["token"].get<std::string>() : std::string();
  }
  std::int64_t userId(const std::string& name) {
    auto id = printers->userId(name);
    EXPECT_TRUE(id);
    return id ? *id : 0;
  }
};

}  // namespace sf::test
