#include "base/patterns.h"

namespace sf::base {
namespace {

// "\s" is written as the class [\t\n\f\r ]: the G-code white space the pattern means, without the
// vertical tab and locale extras that the ECMAScript "\s" would add.
patternTable compile() {
  constexpr auto ecma = std::regex::ECMAScript;
  return patternTable{
      std::regex(R"(^Metadata/plate_([1-9][0-9]*)\.gcode$)", ecma),
      std::regex(R"(^Metadata/plate_[1-9][0-9]*\.gcode(\.md5)?$)", ecma),
      std::regex(R"(/Metadata/plate_[0-9]+(_small)?\.png)", ecma),
      std::regex(R"(^[\t\n\f\r ]*(M18|M84)([ ;\t\r\n]|$)|^M73[\t\n\f\r ]+P100([ ;\t\r\n]|$))", ecma),
      std::regex(R"(^#[0-9a-fA-F]{6}$)", ecma),
      std::regex(R"(^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$)", ecma | std::regex::icase),
      std::regex(R"(^[a-f0-9]{64}$)", ecma),
  };
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// End of the subject or one of the separators that may follow the command word.
bool endsWord(std::string_view rest) {
  if (rest.empty()) return true;
  char c = rest[0];
  return c == ' ' || c == ';' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

const patternTable& patterns() {
  static const patternTable table = compile();
  return table;
}

void compilePatterns() {
  (void)patterns();
}

bool isMotorsOffLine(std::string_view line) {
  std::string_view s = line;
  while (!s.empty() && isSpace(s[0])) s.remove_prefix(1);
  if (s.starts_with("M18") || s.starts_with("M84")) {
    if (endsWord(s.substr(3))) return true;
  }
  if (!line.starts_with("M73")) return false;
  s = line.substr(3);
  if (s.empty() || !isSpace(s[0])) return false;
  while (!s.empty() && isSpace(s[0])) s.remove_prefix(1);
  return s.starts_with("P100") && endsWord(s.substr(4));
}

}  // namespace sf::base
