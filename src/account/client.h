// The only client of the account service. Every endpoint is the base URL + "desktop/v1/" + a path; the
// answer of a request is a JSON object. A failure reported by the service (any non-2xx status) is an
// `apiError`: an Error whose code is the HTTP status. Transport failures and unreadable answers carry
// code 0.
#pragma once

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace sf::account {

// The base URL fixed at build time (ends with "/"), or empty: the program then uses the service its
// settings file names, or its own local one.
std::string_view builtInBase();

// Where requests go and how long one may take. The program configures it from its settings file at start;
// tools and tests point the client elsewhere or shorten the limit.
struct clientSettings {
  std::string base;
  std::chrono::milliseconds limit;
  // When set, asked for the base URL before every request (the workbench's own service, started on
  // demand); `base` is then only what it last answered.
  std::function<Result<std::string>()> source;
  // When set, every request fails with this text (a settings file that cannot be used).
  std::string problem;
  // When set, asked after a request could not reach the service: what else the user should know (the
  // local service ended, and how).
  std::function<std::string()> explain;
};
clientSettings settings();
void configure(std::string base, std::chrono::milliseconds limit);
void configure(clientSettings s);
void resetSettings();
// Whether the base URL in use is on this machine (the first account may then be made from the window).
bool serviceIsLocal();

// A failure reported by the service: kind service, code = HTTP status, message = its "error" text or
// "服务请求失败（<status>）".
Error apiError(int code, std::string message);
// True for failures the service itself reported with that status.
inline bool isApiError(const Error& e, int status) {
  return e.is(errorKind::service) && e.code == status;
}

// One request: with a body a POST of its JSON encoding, without one a GET. A non-empty token goes as the
// bearer token.
Result<nlohmann::json> call(std::string_view path, std::string_view token,
                            const std::optional<nlohmann::json>& body = std::nullopt);

// What `call` makes of an answer it received: the JSON object of a 2xx answer (for "bambu/code" an empty
// object, and only when the answer is an explicit acceptance), otherwise the failure the answer reports.
Result<nlohmann::json> readAnswer(std::string_view path, int status, std::string_view contentType,
                                  std::string_view body);

}  // namespace sf::account
