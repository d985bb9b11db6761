/*
 * Escapes text byte by byte for HTML and URLs, and reverses the URL forms. Both URL escapers share
 * appendPercent and differ in the bytes they keep and in how they write a space; both unescapers
 * run through unescape, where a flag decides whether a plus sign means a space. A multi-byte UTF-8
 * character becomes one %XX per byte in URLs and passes through htmlEscape unchanged.
 */
#include "base/escape.h"

namespace sf::base {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

bool pathKeeps(unsigned char c) {
  return unreserved(c) || c == '$' || c == '&' || c == '+' || c == ':' || c == '=' || c == '@';
}

// The unsigned type keeps both indexes within 0 to 15; a negative char shifted right would index
// before kHex.
void appendPercent(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0x0F]);
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Result<std::string> unescape(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+' && plusIsSpace) {
      out.push_back(' ');
    } else if (c != '%') {
      out.push_back(c);
    } else {
      // A digit beyond the end counts as invalid, so a final "%4" fails, and the message quotes
      // just those two characters.
      int hi = i + 1 < s.size() ? hexValue(s[i + 1]) : -1;
      int lo = i + 2 < s.size() ? hexValue(s[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        return fail("invalid URL escape \"" + std::string(s.substr(i, 3)) + "\"");
      }
      out.push_back(static_cast<char>(hi * 16 + lo));
      // With the loop's own step this passes the whole escape, so output is not decoded twice:
      // "%2541" gives "%41".
      i += 2;
    }
  }
  return out;
}

}  // namespace

std::string htmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\0':
        out += "\xEF\xBF\xBD";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string queryEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      out.push_back(ch);
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      appendPercent(out, c);
    }
  }
  return out;
}

Result<std::string> queryUnescape(std::string_view s) {
  return unescape(s, true);
}

std::string pathEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    // A slash is not kept: it becomes %2F and cannot split the segment.
    if (pathKeeps(c)) {
      out.push_back(ch);
    } else {
      appendPercent(out, c);
    }
  }
  return out;
}

Result<std::string> pathUnescape(std::string_view s) {
  return unescape(s, false);
}

}  // namespace sf::base
