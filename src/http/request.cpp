/*
 * Builds requests and reads or extends their cookies, with the Cookie header text as the only
 * store. A request is handed out only after its method and target have passed their checks. Each
 * cookie lookup parses the headers again, so it sees what addCookie has just added.
 */
#include "http/request.h"

namespace sf::http {

namespace {

bool tokenByte(unsigned char c) {
  // Printable ASCII without the space and these separators; bytes from 0x80 up are refused too.
  return c > ' ' && c < 0x7f &&
         std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) == std::string_view::npos;
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!tokenByte(c)) return false;
  }
  return true;
}

bool cookieValueByte(unsigned char c) {
  return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\';
}

// A cookie value may be wrapped in double quotes; the quotes are not part of it.
std::optional<std::string> cookieValue(std::string_view raw) {
  // The size test keeps a lone quote from counting as both ends; it then fails the byte check
  // below.
  if (raw.size() > 1 && raw.front() == '"' && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
  for (unsigned char c : raw) {
    if (!cookieValueByte(c)) return std::nullopt;
  }
  return std::string(raw);
}

}  // namespace

std::vector<cookie> parseCookies(const headers& h, std::string_view onlyName) {
  std::vector<cookie> out;
  for (auto& whole : h.values("Cookie")) {
    std::string_view line = trimSpace(whole);
    while (!line.empty()) {
      std::string_view part = line;
      // The rest of the line is set aside before the pair is judged, so each continue below still
      // moves on.
      if (auto semi = line.find(';'); semi != std::string_view::npos) {
        part = line.substr(0, semi);
        line = line.substr(semi + 1);
      } else {
        line = {};
      }
      part = trimSpace(part);
      if (part.empty()) continue;
      // A pair without '=' keeps its whole text as the name and gets an empty value.
      std::string_view name = part, raw;
      if (auto eq = part.find('='); eq != std::string_view::npos) {
        name = part.substr(0, eq);
        raw = part.substr(eq + 1);
      }
      name = trimSpace(name);
      if (!isToken(name)) continue;
      if (!onlyName.empty() && name != onlyName) continue;
      auto value = cookieValue(raw);
      if (!value) continue;
      out.push_back(cookie{std::string(name), std::move(*value)});
    }
  }
  return out;
}

Result<request> request::make(std::string_view method, std::string_view target, std::unique_ptr<bodyReader> body) {
  if (!isToken(method)) return fail("请求方法无效");
  request r;
  r.method = std::string(method);
  r.target = TRY(parseRequestUri(target));
  r.host = r.target.host;
  r.body = std::move(body);
  return r;
}

std::optional<cookie> request::findCookie(std::string_view name) const {
  auto all = parseCookies(header, name);
  if (all.empty()) return std::nullopt;
  return all.front();
}

void request::addCookie(std::string_view name, std::string_view value) {
  std::string pair = std::string(name) + "=" + std::string(value);
  // All cookies share one header line: "a=1" followed by b and 2 gives "a=1; b=2".
  auto existing = header.get("Cookie");
  header.set("Cookie", existing.empty() ? pair : existing + "; " + pair);
}

Result<std::size_t> request::read(char* buf, std::size_t n) {
  if (!body) return 0;
  return body->read(buf, n);
}

}  // namespace sf::http
