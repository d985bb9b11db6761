/*
 * Parses and writes values made of a type followed by ";name=value" parameters. The parser works
 * on views that shrink from the left: each consume function returns what it took and the rest, and
 * the main loop goes on from that rest. Parameters with a '*' in their name are set aside while
 * reading and joined by stitch() at the end, since their pieces may come in any order. The writer
 * picks the plainest form that can carry each value.
 */
#include "http/mediatype.h"

#include <cctype>
#include <optional>

#include "base/utf8.h"

namespace sf::http {

namespace {

constexpr std::string_view kTSpecials = "()<>@,;:\\\"/[]?=";
constexpr std::string_view kBad = "无效的媒体类型";

bool isTSpecial(unsigned char c) {
  return kTSpecials.find(static_cast<char>(c)) != std::string_view::npos;
}
// Braces count as token characters here, while isTokenByte in headers.cpp refuses them.
bool isTokenChar(unsigned char c) {
  return c > ' ' && c < 0x7f && !isTSpecial(c);
}

bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!isTokenChar(c)) return false;
  }
  return true;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trimLeft(s);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::pair<std::string_view, std::string_view> consumeToken(std::string_view v) {
  std::size_t i = 0;
  while (i < v.size() && isTokenChar(static_cast<unsigned char>(v[i]))) ++i;
  return {v.substr(0, i), v.substr(i)};
}

// A token or a quoted string. A backslash escapes only a special character: browsers in some modes send
// Windows paths with bare backslashes, which must stay.
std::optional<std::pair<std::string, std::string_view>> consumeValue(std::string_view v) {
  if (v.empty()) return std::nullopt;
  if (v[0] != '"') {
    auto [tok, rest] = consumeToken(v);
    if (tok.empty()) return std::nullopt;
    return std::pair{std::string(tok), rest};
  }
  std::string out;
  for (std::size_t i = 1; i < v.size(); ++i) {
    char c = v[i];
    if (c == '"') return std::pair{std::move(out), v.substr(i + 1)};
    if (c == '\\' && i + 1 < v.size() && isTSpecial(static_cast<unsigned char>(v[i + 1]))) {
      out += v[++i];
      continue;
    }
    if (c == '\r' || c == '\n') return std::nullopt;
    out += c;
  }
  return std::nullopt;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percentUnescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both hex digits must be there: in "%41" the last index is 2, so it passes and gives 4 * 16 +
    // 1 = 65, 'A', while "%4" fails.
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// charset'language'percent-encoded
std::optional<std::string> decode2231(std::string_view v) {
  // The two quotes part the three fields, and the language between them is ignored:
  // "utf-8'en'a%20b" gives "a b". Any charset but the two below gives nullopt.
  auto q1 = v.find('\'');
  if (q1 == std::string_view::npos) return std::nullopt;
  auto q2 = v.find('\'', q1 + 1);
  if (q2 == std::string_view::npos) return std::nullopt;
  auto charset = base::lowerASCII(v.substr(0, q1));
  if (charset != "us-ascii" && charset != "utf-8") return std::nullopt;
  return percentUnescape(v.substr(q2 + 1));
}

// A lone token such as "form-data" passes, since dispositions have no subtype. With a slash, both
// sides must be tokens and nothing may follow: "a/b/c" fails on the remaining "/c".
Result<void> checkType(std::string_view t) {
  auto [major, rest] = consumeToken(t);
  if (major.empty()) return fail(std::string(kBad));
  if (rest.empty()) return {};
  if (rest[0] != '/') return fail(std::string(kBad));
  auto [minor, tail] = consumeToken(rest.substr(1));
  if (minor.empty() || !tail.empty()) return fail(std::string(kBad));
  return {};
}

// Joins the RFC 2231 forms of one parameter: "name*" or the pieces "name*0", "name*1*", ...
std::optional<std::string> stitch(const std::string& name, const std::map<std::string, std::string>& pieces) {
  // The single "name*" form wins over numbered pieces, even when it cannot be decoded.
  if (auto it = pieces.find(name + "*"); it != pieces.end()) return decode2231(it->second);
  std::string out;
  bool any = false;
  // Pieces are looked up by number, so their order in the text does not matter, and the first
  // missing number ends the value: with *0 and *2 only *0 is used.
  for (int n = 0;; ++n) {
    std::string simple = name + "*" + std::to_string(n);
    if (auto it = pieces.find(simple); it != pieces.end()) {
      any = true;
      out += it->second;
      continue;
    }
    auto it = pieces.find(simple + "*");
    if (it == pieces.end()) break;
    any = true;
    // Only piece 0 carries the charset and language; later starred pieces are plain
    // percent-encoding. "f*0*=utf-8''a%20" with "f*1=b" joins to "a b".
    auto piece = n == 0 ? decode2231(it->second) : percentUnescape(it->second);
    if (piece) out += *piece;
  }
  if (!any) return std::nullopt;
  return out;
}

}  // namespace

Result<mediaType> parseMediaType(std::string_view v) {
  auto semi = v.find(';');
  std::string_view type = v.substr(0, semi);
  mediaType mt;
  mt.type = base::lowerASCII(trim(type));
  // An empty value fails here, so a part with no Content-Disposition gets no form name in
  // multipartReader.
  TRY(checkType(mt.type));
  // Keyed by the name before the '*', then by the full name: "filename*0" is kept as
  // extended["filename"]["filename*0"].
  std::map<std::string, std::map<std::string, std::string>> extended;
  v = v.substr(type.size());
  for (;;) {
    v = trimLeft(v);
    if (v.empty()) break;
    // A trailing ";" is tolerated.
    if (trim(v) == ";") break;
    if (v[0] != ';') return fail(std::string(kBad));
    auto rest = trimLeft(v.substr(1));
    auto [rawName, afterName] = consumeToken(rest);
    if (rawName.empty()) return fail(std::string(kBad));
    auto name = base::lowerASCII(rawName);
    rest = trimLeft(afterName);
    if (rest.empty() || rest[0] != '=') return fail(std::string(kBad));
    rest = trimLeft(rest.substr(1));
    auto value = consumeValue(rest);
    if (!value) return fail(std::string(kBad));
    auto* target = &mt.params;
    if (auto star = name.find('*'); star != std::string::npos) target = &extended[name.substr(0, star)];
    // Repeating a parameter with the same value is accepted; a different value for the same name
    // fails the whole parse.
    if (auto it = target->find(name); it != target->end() && it->second != value->first) {
      return fail(std::string(kBad));
    }
    (*target)[name] = std::move(value->first);
    v = value->second;
  }
  // Runs after the loop so that a decoded extended value replaces a plain parameter of the same
  // name, wherever each stood in the text.
  for (auto& [name, pieces] : extended) {
    if (auto joined = stitch(name, pieces)) mt.params[name] = std::move(*joined);
  }
  return mt;
}

std::string formatMediaType(std::string_view type, const std::map<std::string, std::string>& params) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  auto slash = type.find('/');
  if (slash == std::string_view::npos) {
    if (!isToken(type)) return "";
  } else if (!isToken(type.substr(0, slash)) || !isToken(type.substr(slash + 1))) {
    return "";
  }
  out = base::lowerASCII(type);
  for (auto& [name, value] : params) {
    out += "; ";
    if (!isToken(name)) return "";
    out += base::lowerASCII(name);
    bool needEncoding = false;
    for (unsigned char c : value) {
      // Control characters other than tab, DEL and bytes above ASCII cannot go into the quoted
      // form, and one of them switches the whole value to percent-encoding.
      if ((c < ' ' || c > '~') && c != '\t') needEncoding = true;
    }
    if (needEncoding) {
      out += "*=utf-8''";
      for (unsigned char c : value) {
        // Besides what a token cannot hold, '*', the single quote and '%' are escaped because they
        // have a meaning in the extended form. The byte 0xC3 becomes "%C3": the high half 12 picks
        // 'C', the low half 3 picks '3'.
        if (c <= ' ' || c >= 0x7f || c == '*' || c == '\'' || c == '%' || isTSpecial(c)) {
          out += '%';
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
      }
      continue;
    }
    out += '=';
    // An empty value is not a token, so it is written as a pair of quotes.
    if (isToken(value)) {
      out += value;
      continue;
    }
    out += '"';
    for (char c : value) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out;
}

std::string attachment(std::string_view filename) {
  return formatMediaType("attachment", {{"filename", std::string(filename)}});
}

}  // namespace sf::http
