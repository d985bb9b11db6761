/*
 * Reads request targets into url values, and query strings into maps of values and back.
 * parseRequestUri cuts a target from the outside in: the scheme, the query, then user and host,
 * and what is left is the path. Query reading goes through parseQueryInto; parseQuery and
 * queryValues differ only in what they do with its error. Nothing is kept between calls, and a
 * refused target gets the same message whatever the cause.
 */
#include "http/url.h"

#include <optional>

#include "base/escape.h"

namespace sf::http {

namespace {

constexpr std::string_view kInvalid = "请求地址无效";

bool hasControlByte(std::string_view s) {
  // Read as unsigned char: where char is signed, UTF-8 bytes from 0x80 up would be negative,
  // compare below ' ' and be refused.
  for (unsigned char c : s) {
    if (c < ' ' || c == 0x7f) return true;
  }
  return false;
}

bool isAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Splits "scheme:rest". No scheme when a byte that cannot be in one comes first.
Result<std::pair<std::string, std::string_view>> splitScheme(std::string_view raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (isAlpha(c)) continue;
    if (isDigit(c) || c == '+' || c == '-' || c == '.') {
      // A scheme starts with a letter, so "1a:b" comes back whole as the rest.
      if (i == 0) return std::pair{std::string(), raw};
      continue;
    }
    if (c == ':') {
      if (i == 0) return fail(std::string(kInvalid));
      std::string scheme(raw.substr(0, i));
      for (char& ch : scheme) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
      }
      return std::pair{std::move(scheme), raw.substr(i + 1)};
    }
    // A "/" ends the search here, so the colon in "/a:b" is not taken for the end of a scheme.
    return std::pair{std::string(), raw};
  }
  return std::pair{std::string(), raw};
}

// Bytes a host may hold besides letters, digits, %XX and non-ASCII bytes (which are UTF-8 names).
bool hostByte(unsigned char c) {
  if (c >= 0x80 || isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c))) return true;
  // "%" is missing from this list because checkHost lets it through itself and leaves it to
  // validEscapes.
  return std::string_view("-._~!$&'()*+,;=:[]<>\"").find(static_cast<char>(c)) != std::string_view::npos;
}

bool validEscapes(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    // The length test comes first so that "a%" or "%4" fails before a byte past the end is read.
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
    // Together with the loop's own step this passes the whole escape: in "%41b" i goes from 0 to
    // 3.
    i += 2;
  }
  return true;
}

bool validPort(std::string_view port) {
  // ":" alone is allowed (an empty port means the default).
  if (port.empty() || port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (!isDigit(c)) return false;
  }
  return true;
}

Result<void> checkHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return fail(std::string(kInvalid));
    // For "[::1]:80" close is 4, the port is ":80" and the host becomes "::1". Brackets need their
    // own branch, since the colons inside them do not start a port.
    auto port = host.substr(close + 1);
    if (!port.empty() && !validPort(port)) return fail(std::string(kInvalid));
    host = host.substr(1, close - 1);
  } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
    if (!validPort(host.substr(colon))) return fail(std::string(kInvalid));
    host = host.substr(0, colon);
  }
  for (unsigned char c : host) {
    if (c != '%' && !hostByte(c)) return fail(std::string(kInvalid));
  }
  if (!validEscapes(host)) return fail(std::string(kInvalid));
  return {};
}

bool userByte(unsigned char c) {
  if (isAlpha(static_cast<char>(c)) || isDigit(static_cast<char>(c))) return true;
  return std::string_view("-._:~!$&'()*+,;=%@").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string firstValue(const values& v, std::string_view name) {
  auto it = v.find(std::string(name));
  return it == v.end() || it->second.empty() ? std::string() : it->second.front();
}

std::string queryValue(std::string_view target, std::string_view name) {
  // The target is not parsed, only cut at its first "?", so a value is found even in a target that
  // parseRequestUri would refuse.
  auto q = target.find('?');
  if (q == std::string_view::npos) return {};
  return firstValue(queryValues(target.substr(q + 1)), name);
}

std::string lastValue(const values& v, std::string_view name) {
  auto it = v.find(std::string(name));
  return it == v.end() || it->second.empty() ? std::string() : it->second.back();
}

std::string url::requestUri() const {
  std::string out = opaque.empty() ? (rawPath.empty() ? "/" : rawPath) : opaque;
  if (forceQuery || !rawQuery.empty()) out += "?" + rawQuery;
  return out;
}

Result<url> parseRequestUri(std::string_view raw) {
  if (hasControlByte(raw) || raw.empty()) return fail(std::string(kInvalid));
  url u;
  if (raw == "*") {
    u.path = u.rawPath = "*";
    return u;
  }
  auto [scheme, rest] = TRY(splitScheme(raw));
  u.scheme = std::move(scheme);
  if (rest.ends_with('?') && rest.find('?') == rest.size() - 1) {
    u.forceQuery = true;
    rest.remove_suffix(1);
  } else if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // Without a leading "/", only a target with a scheme is accepted, and its rest is stored with no
  // check of its escapes.
  if (!rest.starts_with('/')) {
    if (u.scheme.empty()) return fail(std::string(kInvalid));
    u.opaque = std::string(rest);
    return u;
  }
  // "//x" is a host only after a scheme; in a bare request target it is a path.
  if (!u.scheme.empty() && rest.starts_with("//")) {
    auto authority = rest.substr(2);
    rest = {};
    if (auto slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    // The last "@" ends the user part; earlier ones stay in it, which is why userByte accepts "@".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      auto user = authority.substr(0, at);
      for (unsigned char c : user) {
        if (!userByte(c)) return fail(std::string(kInvalid));
      }
      if (!validEscapes(user)) return fail(std::string(kInvalid));
      u.user = std::string(user);
      authority = authority.substr(at + 1);
    }
    TRY(checkHost(authority));
    u.host = std::string(authority);
  }
  // Unescaping comes after the cuts, so a "%3F" in the path cannot be mistaken for the start of
  // the query.
  auto path = sf::base::pathUnescape(rest);
  if (!path) return fail(std::string(kInvalid));
  u.path = std::move(*path);
  u.rawPath = std::string(rest);
  return u;
}

Result<void> parseQueryInto(std::string_view query, values& out) {
  std::optional<Error> first;
  auto note = [&](Error e) {
    if (!first) first = std::move(e);
  };
  while (!query.empty()) {
    std::string_view pair = query;
    // The query moves past the pair before any check, so each continue below still makes progress
    // and the loop ends.
    if (auto amp = query.find('&'); amp != std::string_view::npos) {
      pair = query.substr(0, amp);
      query = query.substr(amp + 1);
    } else {
      query = {};
    }
    if (pair.find(';') != std::string_view::npos) {
      note(Error{"查询参数中含有无效的分号"});
      continue;
    }
    // Empty pairs, as in "a=1&&b=2", are skipped without an error.
    if (pair.empty()) continue;
    // Without "=" the pair is a name with an empty value. Only the first "=" splits, so "a=b=c"
    // gives "a" the value "b=c".
    std::string_view rawKey = pair, rawValue;
    if (auto eq = pair.find('='); eq != std::string_view::npos) {
      rawKey = pair.substr(0, eq);
      rawValue = pair.substr(eq + 1);
    }
    auto key = sf::base::queryUnescape(rawKey);
    if (!key) {
      note(key.error());
      continue;
    }
    auto value = sf::base::queryUnescape(rawValue);
    if (!value) {
      note(value.error());
      continue;
    }
    out[std::move(*key)].push_back(std::move(*value));
  }
  if (first) return fail(std::move(*first));
  return {};
}

Result<values> parseQuery(std::string_view query) {
  values v;
  // An error returns from here, and the valid pairs already gathered in v are lost with it.
  TRY(parseQueryInto(query, v));
  return v;
}

values queryValues(std::string_view query) {
  values v;
  (void)parseQueryInto(query, v);
  return v;
}

std::string encodeValues(const values& v) {
  std::string out;
  for (auto& [name, list] : v) {
    auto key = sf::base::queryEscape(name);
    // A name with an empty list writes nothing, so it does not survive encoding and parsing again.
    for (auto& value : list) {
      if (!out.empty()) out += '&';
      out += key;
      out += '=';
      out += sf::base::queryEscape(value);
    }
  }
  return out;
}

}  // namespace sf::http
