/*
 * Produces short answers through a responseWriter: error texts and redirects. Both set their
 * headers first, then the status, then the body, since the status freezes the headers. A redirect
 * turns a target without scheme or host into a cleaned path based on the request's path, then
 * escapes it for each place of use: percent codes in the header, HTML in the body.
 */
#include "http/response.h"

#include <vector>

#include "base/escape.h"
#include "http/request.h"

namespace sf::http {

namespace {

// Lexical clean of a slash-separated path: "." and ".." resolved, duplicate slashes removed.
std::string cleanPath(std::string_view p) {
  bool rooted = p.starts_with('/');
  std::vector<std::string_view> parts;
  while (!p.empty()) {
    auto slash = p.find('/');
    auto seg = p.substr(0, slash);
    p = slash == std::string_view::npos ? std::string_view() : p.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // ".." removes the segment before it. With none left, a rooted path drops it and a relative
      // one keeps it: "/../a" gives "/a", but "a/../../b" gives "../b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(seg);
      }
      continue;
    }
    parts.push_back(seg);
  }
  std::string out = rooted ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

// Turns the byte 0xC3 into "%C3". ASCII passes unchanged, '%' included, so escapes already in the
// text are not escaped twice.
std::string hexEscapeNonAscii(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x80) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

std::string_view statusText(int code) {
  switch (code) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 416:
      return "Requested Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "";
  }
}

void writeError(responseWriter& w, std::string_view message, int code) {
  auto& h = w.header();
  // A length set earlier belongs to the body that this message replaces.
  h.del("Content-Length");
  h.set("Content-Type", "text/plain; charset=utf-8");
  h.set("X-Content-Type-Options", "nosniff");
  w.writeHeader(code);
  std::string body(message);
  body += '\n';
  (void)w.write(body);
}

void notFound(responseWriter& w) {
  writeError(w, "404 page not found", 404);
}

void redirect(responseWriter& w, const request& r, std::string_view target, int code) {
  std::string location(target);
  auto parsed = parseRequestUri(location);
  bool relative = !parsed || (parsed->scheme.empty() && parsed->host.empty());
  // The "://" test catches absolute URLs that parseRequestUri refused; they must not get a path
  // put in front.
  if (relative && location.find("://") == std::string::npos) {
    if (location.empty() || location[0] != '/') {
      std::string dir = r.target.path;
      // Keeps everything up to the last slash: "/a/b" gives "/a/". Without a slash, npos + 1 wraps
      // to 0 and leaves an empty string, hence the next line.
      dir = dir.substr(0, dir.rfind('/') + 1);
      if (dir.empty()) dir = "/";
      location = dir + location;
    }
    // The query is set aside so that dots and slashes in it survive the cleaning. From "/a/b", the
    // target "../c/?p=x/../y" is cleaned as "/a/../c/" to "/c", regains its slash and ends as
    // "/c/?p=x/../y".
    std::string query;
    if (auto q = location.find('?'); q != std::string::npos) {
      query = location.substr(q);
      location.resize(q);
    }
    bool trailing = location.ends_with('/');
    location = cleanPath(location);
    if (trailing && !location.ends_with('/')) location += '/';
    location += query;
  }
  auto& h = w.header();
  // Noted before the type is set below, because the test for the body would otherwise find a type
  // on every GET.
  bool hadType = h.has("Content-Type");
  h.set("Location", hexEscapeNonAscii(location));
  if (!hadType && (r.method == "GET" || r.method == "HEAD")) h.set("Content-Type", "text/html; charset=utf-8");
  w.writeHeader(code);
  if (!hadType && r.method == "GET") {
    std::string body =
        "<a href=\"" + sf::base::htmlEscape(location) + "\">" + std::string(statusText(code)) + "</a>.\n\n";
    (void)w.write(body);
  }
}

}  // namespace sf::http
