// A workbench for the app tests: the application record over a temporary data folder, signed in on
// demand, with page and form requests through the real router.
#pragma once

#include <gtest/gtest.h>

#include "account/client.h"
#include "app/handlers.h"
#include "app/router.h"
#include "app/screens.h"
#include "app/session.h"
#include "platform/clock.h"
#include "platform/ids.h"
#include "store/documents.h"
#include "store/workspace.h"
#include "support/temp.h"

namespace sf::app {

enum class pages { stub, real };

struct desk {
  test::tempDir tmp;
  app a;
  bool offline = false;  // this desk pointed the account client at a closed port

  explicit desk(pages p = pages::stub) {
    // The monitor page asks the account service: unless a test started one, nothing answers.
    if (account::settings().base == account::builtInBase()) {
      account::configure("http://127.0.0.1:1/", std::chrono::seconds(5));
      offline = true;
    }
    a.base = tmp.path();
    a.csrf = platform::uid();
    a.token = platform::uid();
    a.action = dispatch;
    a.clear = account::clear;
    if (p == pages::real) {
      auto loaded = loadScreens();
      EXPECT_TRUE(loaded) << loaded.error().message;
      a.render = renderPage;
    } else {
      a.render = [](app&, http::responseWriter& w, http::request&) { (void)w.write("page"); };
    }
  }

  ~desk() {
    if (offline) account::resetSettings();
  }

  void signIn(const std::string& user = "alice") {
    auto ws = store::openWorkspace(store::accountRoot(tmp.path(), user));
    ASSERT_TRUE(ws) << ws.error().message;
    a.work = *ws;
    a.t = {user, "token", platform::unixNow() + 3600};
  }

  store::state docs() { return *store::load(a.work->home, a.work->dir); }
  void save(const store::state& s) { ASSERT_TRUE(store::save(a.work->home, a.work->dir, s)); }
  std::string stateBytes() { return test::readAll(a.work->dir / "state.json"); }

  http::memoryResponse get(const std::string& target) {
    auto r = http::request::make("GET", "http://desktop.invalid" + target);
    r->addCookie(a.cookie, a.token);
    http::memoryResponse w;
    browser(a, w, *r);
    return w;
  }

  // A URL-encoded post of the form fields (the form token is added).
  http::memoryResponse post(const std::string& body) {
    auto r = http::request::make("POST", "http://desktop.invalid/action?key=" + a.csrf,
                                 std::make_unique<http::stringReader>("csrf=" + a.csrf + "&" + body));
    r->addCookie(a.cookie, a.token);
    r->header.set("Content-Type", "application/x-www-form-urlencoded");
    http::memoryResponse w;
    browser(a, w, *r);
    return w;
  }
};

}  // namespace sf::app
