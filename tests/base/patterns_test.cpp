/*
 * Checks the shared regular expressions for plate files, thumbnail references, colours, digests
 * and motor-off lines against matching texts and near misses. The motor-off rule exists twice, as
 * a regex and as the function isMotorsOffLine, so both run over the same fixed table and then over
 * random lines, where they must agree.
 */
#include "base/patterns.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

namespace sf::base {
namespace {

// Finds a match anywhere in the text, so a refusal below shows that the pattern itself is tied to
// the start and end.
bool search(const std::regex& re, const std::string& s) {
  return std::regex_search(s, re);
}

TEST(patterns, plateMembers) {
  const auto& p = patterns();
  std::smatch m;
  std::string name = "Metadata/plate_12.gcode";
  ASSERT_TRUE(std::regex_match(name, m, p.plateGcode));
  EXPECT_EQ(m[1], "12");
  // Some of these contain a good name, such as the one with a leading slash, and would pass if the
  // pattern were not anchored. Plate numbers start at 1 and have no leading zero.
  for (const char* bad :
       {"Metadata/plate_0.gcode", "Metadata/plate_01.gcode", "Metadata/plate_1.gcode.md5", "Metadata/plate_1xgcode",
        "metadata/plate_1.gcode", "/Metadata/plate_1.gcode", "Metadata/plate_.gcode"}) {
    EXPECT_FALSE(search(p.plateGcode, bad)) << bad;
  }
  EXPECT_TRUE(search(p.plateMember, "Metadata/plate_3.gcode"));
  EXPECT_TRUE(search(p.plateMember, "Metadata/plate_3.gcode.md5"));
  EXPECT_FALSE(search(p.plateMember, "Metadata/plate_3.gcode.md5x"));
  EXPECT_FALSE(search(p.plateMember, "Metadata/plate_3.png"));
}

TEST(patterns, thumbnailReferencesAreFoundInsideText) {
  const auto& re = patterns().thumbnailRef;
  std::string config = R"({"thumbnail": "/Metadata/plate_2_small.png", "top": "/Metadata/plate_10.png"})";
  // The iterators point into config, so it has to stay alive and unchanged while they are used;
  // str() copies each match out.
  auto begin = std::sregex_iterator(config.begin(), config.end(), re);
  std::vector<std::string> found;
  for (auto it = begin; it != std::sregex_iterator(); ++it) found.push_back(it->str());
  EXPECT_EQ(found, (std::vector<std::string>{"/Metadata/plate_2_small.png", "/Metadata/plate_10.png"}));
  EXPECT_FALSE(search(re, "/Metadata/plate_x.png"));
}

TEST(patterns, colourAndDigest) {
  const auto& p = patterns();
  EXPECT_TRUE(search(p.hexColor, "#146b4A"));
  EXPECT_FALSE(search(p.hexColor, "146B4A"));
  EXPECT_FALSE(search(p.hexColor, "#146B4"));
  EXPECT_FALSE(search(p.hexColor, "#146B4AA"));
  std::string digest(64, 'a');
  EXPECT_TRUE(search(p.sha256Hex, digest));
  EXPECT_FALSE(search(p.sha256Hex, std::string(64, 'A')));
  EXPECT_FALSE(search(p.sha256Hex, std::string(63, 'a')));
  // 65 characters hold a run of 64 good ones, so this fails only because the whole text must
  // match.
  EXPECT_FALSE(search(p.sha256Hex, digest + "0"));
}

TEST(patterns, motorsOffOnRealGcodeLines) {
  struct row {
    const char* line;
    bool match;
  };
  const row rows[] = {
      {"M18", true},
      {"  M18 X Y Z", true},
      {"\tM84", true},
      {"M84;", true},
      {"M84 ; disable motors", true},
      {"M18\r", true},
      {"M73 P100 R0", true},
      {"M73 P100", true},
      {"M73  \tP100;", true},
      {"M73 P10 R3", false},
      {"M73 P1000", false},
      {" M73 P100", false},  // only the motor commands may be indented
      {"M73P100", false},
      {"M1800", false},
      {"M840", false},
      {"; M18", false},
      {"G1 X10 ; M18", false},
      {"m18", false},
      {"M18,", false},
      {"", false},
  };
  // The regex and the function are checked apart, so a failure tells which of them is wrong.
  for (const auto& r : rows) {
    EXPECT_EQ(search(patterns().motorsOff, r.line), r.match) << '"' << r.line << '"';
    EXPECT_EQ(isMotorsOffLine(r.line), r.match) << '"' << r.line << '"';
  }
}

TEST(patterns, handWrittenMotorsOffAgreesWithTheRegexOnRandomLines) {
  // Lines built from the pieces that matter, so that near misses are common.
  const std::string pieces[] = {"M18", "M84", "M73", "P100", "P10", " ", "\t", "\r", "\n", "\f", ";", "0", "X", "\v"};
  // A fixed seed gives the same lines on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    // Zero to four pieces. M73, a space, P100 and 0 make "M73 P1000", a near miss, and zero pieces
    // test the empty line.
    int n = static_cast<int>(rng() % 5);
    for (int k = 0; k < n; ++k) line += pieces[rng() % std::size(pieces)];
    // PrintToString writes control characters as escapes, so a failing line with tabs or line
    // breaks can be read.
    ASSERT_EQ(isMotorsOffLine(line), search(patterns().motorsOff, line)) << testing::PrintToString(line);
  }
}

}  // namespace
}  // namespace sf::base
