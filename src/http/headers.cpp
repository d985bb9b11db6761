/*
 * Keeps header values under one normalized spelling, so that "etag" and "ETAG" reach the same map
 * entry. Each member that takes a name passes it through canonicalKey before touching m_, so a
 * reader of all() sees the stored spellings and not the caller's.
 */
#include "http/headers.h"

namespace sf::http {

namespace {

bool isTokenByte(unsigned char c) {
  if (c <= ' ' || c >= 0x7f) return false;
  switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '@':
    case ',':
    case ';':
    case ':':
    case '\\':
    case '"':
    case '/':
    case '[':
    case ']':
    case '?':
    case '=':
    case '{':
    case '}':
      return false;
    default:
      return true;
  }
}

}  // namespace

// One disallowed byte leaves the whole name as given, which is why the check runs before anything
// is changed. In the second pass upper is true at the start and after each '-': "x-REQUEST-id"
// becomes "X-Request-Id". Applying it to its own result changes nothing.
std::string canonicalKey(std::string_view name) {
  for (unsigned char c : name) {
    if (!isTokenByte(c)) return std::string(name);
  }
  std::string out(name);
  bool upper = true;
  for (char& c : out) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    upper = c == '-';
  }
  return out;
}

// The result points into the caller's text, which must outlive it.
std::string_view trimSpace(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

std::string headers::get(std::string_view name) const {
  auto& v = values(name);
  return v.empty() ? std::string() : v.front();
}

const std::vector<std::string>& headers::values(std::string_view name) const {
  // Static, so that a miss can return a reference that stays valid. A reference to a stored list,
  // by contrast, dies when del() removes the name.
  static const std::vector<std::string> none;
  auto it = m_.find(canonicalKey(name));
  return it == m_.end() ? none : it->second;
}

bool headers::has(std::string_view name) const {
  return m_.contains(canonicalKey(name));
}

void headers::set(std::string_view name, std::string value) {
  m_[canonicalKey(name)] = std::vector<std::string>{std::move(value)};
}

void headers::add(std::string_view name, std::string value) {
  m_[canonicalKey(name)].push_back(std::move(value));
}

void headers::del(std::string_view name) {
  m_.erase(canonicalKey(name));
}

}  // namespace sf::http
