// The regular expressions shared by the whole program, compiled once (std::regex, ECMAScript grammar).
// Each applies to one line or one name, so "^" and "$" mean the start and end of the whole subject.
// Matching can throw std::regex_error (complexity limits): callers wrap it at the call site.
#pragma once

#include <regex>
#include <string_view>

namespace sf::base {

struct patternTable {
  std::regex plateGcode;    // "Metadata/plate_N.gcode", capturing N
  std::regex plateMember;   // plate G-code members and their ".md5" companions
  std::regex thumbnailRef;  // "/Metadata/plate_N.png" or "_small.png" inside configuration text (search)
  std::regex motorsOff;     // a G-code line that releases the motors or reports 100 % progress (search)
  std::regex hexColor;      // "#" and six hexadecimal digits
  std::regex identifier;    // 8-4-4-4-12 hexadecimal digits, either letter case
  std::regex sha256Hex;     // 64 lower-case hexadecimal digits
};

// The table, compiled at first use (thread-safe).
const patternTable& patterns();

// Compiles the table now, so that start-up pays for it rather than the first request.
void compilePatterns();

// The motorsOff test without the regex engine, for scanning whole G-code programs line by line: the same
// answer as std::regex_search with patterns().motorsOff.
bool isMotorsOffLine(std::string_view line);

}  // namespace sf::base
