// One HTTP request as the router sees it: method, target, headers, cookies, host and a streamed body.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/body.h"
#include "http/headers.h"
#include "http/url.h"

namespace sf::http {

struct cookie {
  std::string name;
  std::string value;
};

// The cookies of every "Cookie" header, in order; malformed pairs are skipped.
std::vector<cookie> parseCookies(const headers& h, std::string_view onlyName = "");

class request {
 public:
  // target: an absolute path or an absolute URL; the host comes from the URL. body may be null (no body).
  static Result<request> make(std::string_view method, std::string_view target,
                              std::unique_ptr<bodyReader> body = nullptr);

  std::string method;
  url target;
  std::string host;
  headers header;
  std::unique_ptr<bodyReader> body;  // null: empty body

  const std::string& path() const { return target.path; }
  // The query's values; malformed pairs are dropped.
  values query() const { return queryValues(target.rawQuery); }
  // The first cookie of that name.
  std::optional<cookie> findCookie(std::string_view name) const;
  // Appends "name=value" to the Cookie header.
  void addCookie(std::string_view name, std::string_view value);
  // Reads from the body, which reads as empty when there is none.
  Result<std::size_t> read(char* buf, std::size_t n);
};

}  // namespace sf::http
