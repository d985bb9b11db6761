// Request targets and query strings, following the web's rules: a target is an absolute path
// ("/action?key=...") or an absolute URL ("http://desktop.invalid/?page=queue"); a query is name=value
// pairs joined by "&" with "+" for a space and %XX escapes.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace sf::http {

// Form and query values: every name with its values in the order they came.
using values = std::map<std::string, std::vector<std::string>>;

// The first value of the name, or "".
std::string firstValue(const values& v, std::string_view name);
// The last value of the name, or "".
std::string lastValue(const values& v, std::string_view name);
// The action a form posts: its "act" field, or the one of the button that sent it, which comes last.
inline std::string actionOf(const values& v) {
  return lastValue(v, "act");
}

struct url {
  std::string scheme;       // lower case; empty for a path
  std::string opaque;       // "mailto:x" keeps "x" here
  std::string user;         // user information before "@", still escaped
  std::string host;         // host and port as written
  std::string path;         // unescaped
  std::string rawPath;      // the path as written
  std::string rawQuery;     // after "?", still escaped
  bool forceQuery = false;  // the target ended in a lone "?"

  // The path as written and the query: "/a%20b?x=1".
  std::string requestUri() const;
};

// Parses a request target. Fails on control bytes, an empty target, a relative path, a malformed host or
// port and invalid %XX escapes in the path. A "#" is part of the path: a request carries no fragment.
Result<url> parseRequestUri(std::string_view raw);

// Parses a query into out and gives the first error; pairs that fail (bad escapes, ";" separators) are
// skipped and parsing goes on, so out holds every pair that was valid.
Result<void> parseQueryInto(std::string_view query, values& out);
// Strict: any invalid pair is an error.
Result<values> parseQuery(std::string_view query);
// Lenient: invalid pairs are dropped (what a handler reading the query of a request sees).
values queryValues(std::string_view query);
// The first value of the name in the query of a request target ("/?page=queue&id=" gives "queue" for
// "page"), or "" when there is none.
std::string queryValue(std::string_view target, std::string_view name);

// "a=1&b=x+y": names sorted, the values of a name in order, both query-escaped.
std::string encodeValues(const values& v);

}  // namespace sf::http
