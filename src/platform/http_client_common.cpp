// URL checks and proxy choice shared by the libcurl and WinHTTP clients.
#include <cstdlib>

#include "base/utf8.h"
#include "platform/http_client.h"

namespace sf::platform {

namespace {

std::string env(const char* upper, const char* lowerName) {
  // The upper-case name wins, and a variable set to an empty string counts as unset.
  if (const char* v = std::getenv(upper); v && *v) return v;
  if (const char* v = std::getenv(lowerName); v && *v) return v;
  return {};
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// NO_PROXY: comma-separated host names or domain suffixes (".example.com" or "example.com" both cover
// subdomains), optional ":port", or "*" for everything.
bool bypassed(const urlParts& url) {
  auto list = env("NO_PROXY", "no_proxy");
  std::string_view rest = list;
  // Both sides are lowered before comparing, since host names ignore letter case.
  auto host = base::lowerASCII(url.host);
  while (!rest.empty()) {
    auto comma = rest.find(',');
    auto item = trim(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (item.empty()) continue;
    if (item == "*") return true;
    std::string entry = base::lowerASCII(item);
    // Brackets are stripped because urlParts holds IPv6 hosts without them.
    if (entry.front() == '[') {
      auto close = entry.find(']');
      entry = close == std::string::npos ? entry : entry.substr(1, close - 1);
    } else if (auto colon = entry.rfind(':'); colon != std::string::npos && entry.find(':') == colon) {
      // Reached only for entries with exactly one colon; a bare IPv6 address has several and stays
      // whole. "example.com:8443" is skipped for a URL on port 443.
      if (entry.substr(colon + 1) != std::to_string(url.port)) continue;
      entry.resize(colon);
    }
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (host == entry) return true;
    // The character before the suffix must be a dot: "example.com" covers "api.example.com" but
    // not "badexample.com".
    if (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.') return true;
  }
  return false;
}

}  // namespace

Result<urlParts> parseHttpUrl(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos) return fail("服务地址无效");
  urlParts p;
  p.scheme = base::lowerASCII(url.substr(0, sep));
  if (p.scheme != "http" && p.scheme != "https") return fail("服务地址无效");
  auto rest = url.substr(sep + 3);
  // The authority ends at the first path, query or fragment character; with none of them, substr
  // takes the whole rest.
  auto end = rest.find_first_of("/?#");
  auto authority = rest.substr(0, end);
  // User information is refused, as the split below knows only host and port and would take
  // "user@host" for a host name.
  if (authority.find('@') != std::string_view::npos) return fail("服务地址无效");
  std::string_view portText;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return fail("服务地址无效");
    p.host = std::string(authority.substr(1, close - 1));
    auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("服务地址无效");
      portText = after.substr(1);
    }
  } else {
    // Splits at the first colon, so an IPv6 address must be in brackets: a bare "::1" gives an
    // empty host and is refused.
    auto colon = authority.find(':');
    p.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  if (p.host.empty()) return fail("服务地址无效");
  if (portText.empty()) {
    p.port = p.scheme == "https" ? 443 : 80;
  } else {
    // Five digits at most keep the sum within int; 99999 still fits and is then refused by the
    // range test.
    if (portText.size() > 5) return fail("服务地址无效");
    int port = 0;
    for (char c : portText) {
      if (c < '0' || c > '9') return fail("服务地址无效");
      port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return fail("服务地址无效");
    p.port = port;
  }
  return p;
}

bool isLoopbackHost(std::string_view host) {
  auto h = base::lowerASCII(host);
  if (h == "localhost" || h == "::1" || h == "0:0:0:0:0:0:0:1") return true;
  // Dotted IPv4 with a first octet of 127.
  if (!h.starts_with("127.")) return false;
  // Counts dots in parts, and tracks the length and value of the current octet.
  int parts = 0, digits = 0, value = 0;
  for (char c : h) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = value = 0;
    } else if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      if (++digits > 3 || value > 255) return false;
    } else {
      return false;
    }
  }
  return parts == 3 && digits > 0;
}

Result<urlParts> checkUrl(std::string_view url) {
  auto p = TRY(parseHttpUrl(url));
  // Applies to the host as written; no name is resolved here, so a name other than "localhost"
  // needs HTTPS even if it points to this machine.
  if (p.scheme == "http" && !isLoopbackHost(p.host)) return fail("只允许以 HTTPS 连接非本机服务");
  return p;
}

std::string proxyFor(const urlParts& url) {
  // Decided before the environment is read, so no proxy setting can divert loopback traffic.
  if (isLoopbackHost(url.host)) return {};
  auto proxy = url.scheme == "https" ? env("HTTPS_PROXY", "https_proxy") : env("HTTP_PROXY", "http_proxy");
  if (proxy.empty() || bypassed(url)) return {};
  return proxy;
}

}  // namespace sf::platform
