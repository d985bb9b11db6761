// The application record: the one piece of process-wide state, shared by the request handler and the
// native shell. Every field except host, cookie and token is touched only while mu is held.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "account/session.h"
#include "app/posted.h"
#include "base/error.h"
#include "http/request.h"
#include "http/response.h"
#include "store/workspace.h"
#include "timing/estimate.h"

namespace sf::app {

inline constexpr std::string_view kHost = "desktop.invalid";
inline constexpr std::string_view kCookie = "swapforge";

// What an action hands back to the router: the page to go to next (empty when the action wrote its own
// answer), its failure, if any, and whether the next page offers to open the output it made.
struct actionResult {
  std::string target;
  std::optional<Error> err;
  bool offerOpen = false;
};

// The account session (ticket, workspace, monitor cache, recovery code, data folder) is the record's base.
struct app : account::session {
  std::shared_ptr<const timing::timingSource> timing;  // inputs of the timeline for the page rendered last
  std::mutex mu;                                       // the application lock
  std::string host{kHost};
  std::string cookie{kCookie};
  std::string token;  // session cookie value of this run
  std::string csrf;   // form token; renewed at sign-out
  std::string notice;

  // The page renderer, the action dispatcher and the local sign-out. They start as the program's own and
  // are replaceable so the router can be exercised on its own.
  std::function<void(app&, http::responseWriter&, http::request&)> render;
  std::function<actionResult(app&, http::responseWriter&, http::request&, posted&)> action;
  std::function<void(app&)> clear;

  // Signing out goes through the replaceable hook.
  void signOut() override;
};

// A record as start-up makes it: fresh tokens, the data folder, the program's own handlers.
std::unique_ptr<app> makeApp(const std::filesystem::path& dataFolder);

}  // namespace sf::app
