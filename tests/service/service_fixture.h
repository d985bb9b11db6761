// The real local account service in this process, on an ephemeral loopback port, with a clock the test
// moves and the cheapest password hashing.
#pragma once

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "account/client.h"
#include "platform/clock.h"
#include "service/accounts.h"
#include "service/server.h"
#include "support/temp.h"

namespace sf::test {

struct liveService {
  tempDir dir;
  std::atomic<std::int64_t> clock{platform::unixNow()};
  std::unique_ptr<service::accounts> store;
  std::unique_ptr<service::server> http;
  std::thread runner;

  liveService() {
    service::accountOptions o;
    o.cost = service::hashCost::minimal;
    o.now = [this] { return clock.load(); };
    auto s = service::accounts::open(dir / "service", o);
    if (!s) {
      ADD_FAILURE() << s.error().message;
      return;
    }
    store = std::move(*s);
    service::serverOptions so;
    so.port = 0;
    auto h = service::server::bind(*store, so);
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
};

}  // namespace sf::test
