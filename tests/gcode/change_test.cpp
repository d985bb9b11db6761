/*
 * Checks the block of commands change() builds from a kit template, and the two parsers that make
 * its options: optionsFrom for stored JSON and optionsFromForm for form fields. Framing is
 * compared with the embedded asset itself, so it follows template edits, while the moves test
 * spells out the commands and fails on any edit to them. The parsers accept values that change()
 * later refuses, so range errors for stored options surface only there. The template source is
 * shared state that the last test replaces and has to put back.
 */
#include "gcode/change.h"

#include <gtest/gtest.h>

#include "base/assets.h"
#include "base/utf8.h"
#include "gcode/scanner.h"

namespace sf::gcode {
namespace {

// Trimming both ends lets the tests state exactly which line feeds change() adds, whatever blank
// lines the asset file carries.
std::string templateText(const std::string& profile) {
  return std::string(base::trimSpace(*base::asset("assets/" + profile + ".gcode")));
}

TEST(change, blockFraming) {
  for (std::string profile : {"tk450-electric", "tk450-mechanical"}) {
    SCOPED_TRACE(profile);
    std::string t = templateText(profile);
    // With no wait and no bed target, the block is the bare template closed by a single line feed.
    EXPECT_EQ(change({.profile = profile}).value(), t + "\n");
    // The bed line goes before the template and the wait after it. Seconds become milliseconds, so
    // 30 is written as P30000.
    EXPECT_EQ(change({.profile = profile, .waitSeconds = 30, .bedTarget = 60}).value(),
              "M190 S60 ; Swapforge bed target\n" + t + "\nG4 P30000 ; Swapforge wait after swap\n");
  }
}

TEST(change, templatesHoldTheKitMoves) {
  // Reduces a template to what the test compares: trimmed lines without blanks or pure comments. A
  // comment behind a command stays, which is why the expected lists hold texts such as "M400 ;
  // wait all motion done".
  auto moves = [](const std::string& t) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < t.size()) {
      std::size_t lf = t.find('\n', at);
      // A last line without a line feed is taken to the end of the text, and the position then
      // jumps to the size, which ends the loop.
      std::string line = t.substr(at, lf == std::string::npos ? std::string::npos : lf - at);
      at = lf == std::string::npos ? t.size() : lf + 1;
      std::string_view l = base::trimSpace(line);
      // These four comment lines are compared whole, inner runs of spaces included, so a respaced
      // marker is dropped and the comparison fails.
      bool kept = l == ";start  Shake-triggered plate replacement" || l == ";end   Shake-triggered plate replacement" ||
                  l == ";start change plate" || l == ";end change plate";
      if (l.empty() || (l.front() == ';' && !kept)) continue;
      out.emplace_back(l);
    }
    return out;
  };
  std::vector<std::string> shake = {";start  Shake-triggered plate replacement"};
  // Five rounds of three commands give 15 lines between the two markers; only the last round
  // returns at F10000. The first element spells out std::pair because the list's type cannot be
  // deduced from bare braces.
  for (auto [d, f] : {std::pair{"1", "20000"}, {"1.5", "20000"}, {"2", "20000"}, {"2.5", "20000"}, {"2.5", "10000"}}) {
    shake.push_back(std::string("G1 Y") + d + " F100");
    shake.push_back(std::string("G1 Y0 F") + f);
    shake.push_back("G4 P500");
  }
  shake.push_back(";end   Shake-triggered plate replacement");
  // The semicolon in "G91;" and "G90;" is part of the template text, and moves() keeps it.
  std::vector<std::string> stage2 = {"G1 Y15 F800",  "G1 Y150 F1200", "G1 Y40 F1000", "G380 S2 Y264 F2000",
                                     "G91;",         "G1 Z-70 F1200", "G90;",         "G1 Y200 F10000",
                                     "G1 Y25 F4000", "G1 Y-1 F20000", "G4 P500",      "G28 Y"};
  stage2.insert(stage2.end(), shake.begin(), shake.end());
  for (const char* m : {"G1 Y235 F1200", "G1 Y110 F5000", "G1 Y200 F1200", "G380 S2 Y264 F2000", "G4 P1000",
                        "G1 Y25 F4000", "G1 Y-2 F20000", "G4 P500"})
    stage2.push_back(m);
  // The shake sequence runs twice in the shared second stage, once after each group of plate
  // moves.
  stage2.insert(stage2.end(), shake.begin(), shake.end());
  stage2.push_back("G1 Y262 F1500");
  stage2.push_back("G1 Y120 F2000");

  std::vector<std::string> electric = {
      "G28 Y",
      "G1 Y262 F2000",
      "M400 ; wait all motion done",
      "M17 Z0.4 ; lower z motor current to reduce impact if there is something in the bottom",
      "G91",
      "G1 Z-35 F1200",
      "G380 S2 Z95",
      "G1 Z-25",
      "G380 S2 Z90",
      "G1 Z-25",
      "G380 S2 Z90",
      "G1 Z-30",
      "G380 S2 Z95",
      "G1 Z-5",
      "G90",
      "G4 P2000"};
  std::vector<std::string> mechanical;
  // Each inner list is one step, and the loop adds a G4 P500 pause after it: ten steps with 17
  // commands become 27 lines.
  for (std::vector<std::string> step :
       std::vector<std::vector<std::string>>{{"G28 X"},
                                             {"M400 ; wait all motion done", "G1 Y263 F4000"},
                                             {"G28 Z"},
                                             {"G91", "G1 X1 F5000", "G90"},
                                             {"G1 Y263 F2000"},
                                             {"G1 Z0"},
                                             {"G91", "G1 Z-1 F1000", "G90"},
                                             {"G1 Y235 F800"},
                                             {"G91", "G1 Z5 F1000", "G90"},
                                             {"G380 S2 Z256 F5000"}}) {
    mechanical.insert(mechanical.end(), step.begin(), step.end());
    mechanical.push_back("G4 P500");
  }
  // Pointers make the edits land in both lists themselves. Both kits share stage2 and differ only
  // in what comes before it.
  for (auto* stage1 : {&electric, &mechanical}) {
    stage1->insert(stage1->begin(), ";start change plate");
    stage1->insert(stage1->end(), stage2.begin(), stage2.end());
    stage1->push_back(";end change plate");
  }
  EXPECT_EQ(moves(templateText("tk450-electric")), electric);
  EXPECT_EQ(moves(templateText("tk450-mechanical")), mechanical);
  // Comments never repeat a marker the scanner looks for.
  for (std::string profile : {"tk450-electric", "tk450-mechanical"}) {
    std::string t = templateText(profile);
    for (const char* marker : {";start change plate", ";end change plate"}) {
      // Equal first and last positions mean at most one occurrence. That there is one at all
      // follows from the move comparison above.
      EXPECT_EQ(t.find(marker), t.rfind(marker)) << profile << marker;
    }
    // The raw text is searched because moves() drops comments, so a marker inside one would go
    // unseen by the comparison above.
    for (const char* marker : {"; HEADER_BLOCK_START", "; MACHINE_END_GCODE_START", "; EXECUTABLE_BLOCK_END",
                               ";=====printer finish", "; SKIPTYPE", "; SKIPPABLE_END"})
      EXPECT_EQ(t.find(marker), std::string::npos) << profile << marker;
  }
}

TEST(change, validation) {
  const char* range = "热床或等待时间不在允许范围内";
  // An empty message stands for success. The row with a bad profile and a wait of 9999 expects the
  // profile message, so the profile is checked first; the limits 20, 110 and 3600 are themselves
  // accepted.
  struct row {
    options o;
    const char* message;
  } rows[] = {
      {{.profile = ""}, "请选择正确的换盘套件"},
      {{.profile = "TK450-electric"}, "请选择正确的换盘套件"},
      {{.profile = "x", .waitSeconds = 9999}, "请选择正确的换盘套件"},
      {{.profile = "tk450-electric", .bedTarget = 19}, range},
      {{.profile = "tk450-electric", .bedTarget = 111}, range},
      {{.profile = "tk450-electric", .bedTarget = -5}, range},
      {{.profile = "tk450-electric", .bedTarget = 20}, ""},
      {{.profile = "tk450-electric", .bedTarget = 110}, ""},
      {{.profile = "tk450-electric", .waitSeconds = 3600}, ""},
      {{.profile = "tk450-electric", .waitSeconds = 3601}, range},
      {{.profile = "tk450-mechanical", .waitSeconds = -1}, range},
  };
  for (const auto& r : rows) {
    auto got = change(r.o);
    EXPECT_EQ(got ? std::string() : got.error().message, r.message)
        << r.o.profile << " " << r.o.waitSeconds << " " << r.o.bedTarget;
  }
}

// Stored options are read leniently: a value of the wrong type falls back or is converted, and
// none of these inputs is an error.
TEST(change, storedOptions) {
  auto o = optionsFrom(nlohmann::json::parse(
      R"({"profile":"tk450-mechanical","finalSwap":true,"waitSeconds":30.9,"skipHeadDetection":"false","bedTarget":"60"})"));
  EXPECT_EQ(o.profile, "tk450-mechanical");
  EXPECT_TRUE(o.finalSwap);
  // The fraction is cut off, not rounded: 30.9 gives 30.
  EXPECT_EQ(o.waitSeconds, 30);
  EXPECT_FALSE(o.keepHeadCheck);  // only the boolean false keeps the check
  EXPECT_EQ(o.bedTarget, 60);
  auto keep =
      optionsFrom(nlohmann::json::parse(R"({"skipHeadDetection":false,"finalSwap":"true","waitSeconds":"abc"})"));
  EXPECT_TRUE(keep.keepHeadCheck);
  EXPECT_FALSE(keep.finalSwap);
  EXPECT_EQ(keep.waitSeconds, 0);
  EXPECT_EQ(keep.profile, "");
  // JSON that is not an object yields the defaults instead of throwing.
  auto none = optionsFrom(nlohmann::json::array());
  EXPECT_FALSE(none.keepHeadCheck);
  // A number beyond the integer range is clamped, since converting such a double directly is
  // undefined in C++.
  EXPECT_EQ(optionsFrom(nlohmann::json::parse(R"({"waitSeconds":1e300})")).waitSeconds, INT64_MAX);
}

TEST(change, formValues) {
  // Spaces around a number are ignored and an unknown field is dropped from the stored form.
  auto full = optionsFromForm({{"profile", "tk450-electric"},
                               {"wait", " 30 "},
                               {"bed", "60"},
                               {"skipHeadDetection", "yes"},
                               {"final", "yes"},
                               {"other", "x"}});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->stored, nlohmann::json::parse(R"({"profile":"tk450-electric","finalSwap":true,
      "skipHeadDetection":true,"waitSeconds":30,"bedTarget":60})"));
  EXPECT_EQ(full->record.waitSeconds, 30);
  EXPECT_FALSE(full->record.keepHeadCheck);

  // A wait of "0" counts as unset and leaves no key behind, and "on" is not "yes". The false for
  // skipHeadDetection is stored explicitly because optionsFrom drops the check when the key is
  // absent.
  auto bare = optionsFromForm({{"profile", "tk450-mechanical"}, {"wait", "0"}, {"final", "on"}});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->stored, nlohmann::json::parse(R"({"profile":"tk450-mechanical","finalSwap":false,
      "skipHeadDetection":false})"));
  EXPECT_TRUE(bare->record.keepHeadCheck);

  // "00" is refused although "0" is accepted as unset.
  for (const char* bad : {"00", "abc", "3601", "-1", "1.5"}) {
    auto r = optionsFromForm({{"profile", "tk450-electric"}, {"wait", bad}});
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "请输入 1 至 3600 的整数");
  }
  // 200 fits the form's range and fails the bed check afterwards.
  auto hot = optionsFromForm({{"profile", "tk450-electric"}, {"bed", "200"}});
  ASSERT_TRUE(hot);
  EXPECT_EQ(change(hot->record).error().message, "热床或等待时间不在允许范围内");
}

// A kit template without its start or end marker is refused (through the tests' template seam: the
// embedded templates always have both); a missing one names itself.
TEST(change, aTemplateWithoutItsMarkersIsRefused) {
  auto embedded = std::string(base::asset("assets/tk450-electric.gcode").value());
  struct broken {
    const char* what;
    std::optional<std::string> text;
    std::string message;
  };
  const broken cases[] = {
      {"no end marker", embedded.substr(0, embedded.rfind(';')), "模板边界无效"},
      {"no start marker", embedded.substr(embedded.find('\n') + 1), "模板边界无效"},
      {"empty", std::string(), "模板边界无效"},
      {"missing", std::nullopt, "找不到换盘模板：assets/tk450-electric.gcode"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The source is reset before the assertions, because a failed ASSERT leaves the test at once
    // and later tests would then use a lambda referring to destroyed cases.
    setTemplateSource([&](std::string_view) { return c.text; });
    auto got = change({.profile = "tk450-electric"});
    setTemplateSource(nullptr);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.message);
  }
  // An intact text through the same seam passes, so the refusals above come from the texts and not
  // from replacing the source.
  setTemplateSource([&](std::string_view) { return std::optional<std::string>(embedded); });
  EXPECT_TRUE(change({.profile = "tk450-electric"}));
  setTemplateSource(nullptr);
  EXPECT_TRUE(change({.profile = "tk450-electric"})) << "the embedded template again";
}

}  // namespace
}  // namespace sf::gcode
