// One HTTP request to a remote service, as the account client needs it: an overall time limit we enforce
// ourselves, redirects never followed, proxies from the environment, TLS 1.2 or later with the system's
// root certificates, plain HTTP only to loopback hosts, and a bounded answer body.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace sf::platform {

inline constexpr std::chrono::milliseconds kHttpTimeLimit{25'000};
inline constexpr std::size_t kHttpBodyLimit = 4'194'304;  // 4 MiB

struct httpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::chrono::milliseconds limit = kHttpTimeLimit;  // the whole exchange, connection to last byte
  std::size_t maxBody = kHttpBodyLimit;              // bytes of the answer kept; the rest is not read
};

struct httpResponse {
  int status = 0;
  std::string contentType;  // as sent, may be empty
  std::string body;         // at most maxBody bytes
};

// Sends one request. A transport failure (refused URL, connection, name resolution, certificate,
// time-out) is an error whose message names the cause; any HTTP status, redirects included, is an answer.
Result<httpResponse> httpSend(const httpRequest& request);

// The parts of an absolute http(s) URL that the client checks before it connects.
struct urlParts {
  std::string scheme;  // "http" or "https", lower case
  std::string host;    // without brackets for IPv6 literals
  int port = 0;        // explicit or the scheme's default
};
Result<urlParts> parseHttpUrl(std::string_view url);
// 127.0.0.0/8, ::1 and "localhost" (any letter case).
bool isLoopbackHost(std::string_view host);
// The URL is usable: http(s), and plain http only to a loopback host. Checked before any connection.
Result<urlParts> checkUrl(std::string_view url);
// The proxy for a URL from HTTPS_PROXY / HTTP_PROXY (either letter case) and NO_PROXY; loopback hosts
// never go through a proxy. Empty when none applies.
std::string proxyFor(const urlParts& url);

}  // namespace sf::platform
