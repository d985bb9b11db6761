/*
 * Runs generated G-code programs through scanProgram and checks two results together: the text
 * that reaches the sink and the change point, a byte offset into that text. The fixture supplies
 * each program with its expected text and offsets, so the tests compare exact bytes. In strip mode
 * the scanner also cuts the moves out of head-wrap segments, and withoutPitVisit is tested on such
 * segments alone. Input that does not fit the expected structure has to give a fixed error
 * message.
 */
#include "gcode/scanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "base/patterns.h"
#include "support/slice_fixture.h"
#include "support/temp.h"

namespace sf::gcode {
namespace {

using test::endStyle;
using test::programShape;

// Outcome of one scan. The text holds whatever reached the sink, even when point carries an error.
struct scanOut {
  Result<std::int64_t> point;
  std::string text;
};

// Scans a program held in memory. The chunk argument sets how the source splits the text; the
// SIZE_MAX default leaves it in one piece.
scanOut scanText(std::string_view program, pitVisit mode = pitVisit::keep, std::size_t chunk = SIZE_MAX) {
  stringSource in(program, chunk);
  stringSink out;
  auto r = scanProgram(in, out, mode);
  return {r, out.text};
}

// Gives "(ok)" for a scan that succeeded, so a refusal test that meets no error fails with a
// readable mismatch and does not ask a successful result for its error.
std::string errorOf(const scanOut& s) {
  return s.point ? std::string("(ok)") : s.point.error().message;
}

// The change point rule over the end sequences the slicer and users' profiles produce.
TEST(scanner, changePointFollowsTheEndSequence) {
  struct row {
    const char* name;
    endStyle end;
    const char* lineAtPoint;
  } rows[] = {
      {"two finish-sound boundaries: the first", endStyle::finishSound, ";=====printer finish  sound========="},
      {"three boundaries: the second", endStyle::threeSounds, ";=====printer finish  sound========="},
      {"one boundary: the motors-off line", endStyle::oneSound, "M18 X Y Z"},
      {"M84 releases the motors", endStyle::motorsOffM84, "M84"},
      {"neither: the executable block end", endStyle::neither, "; EXECUTABLE_BLOCK_END"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto p = test::makeProgram({.end = r.end});
    auto s = scanText(p.text);
    ASSERT_TRUE(s.point) << errorOf(s);
    EXPECT_EQ(*s.point, p.changePoint);
    EXPECT_EQ(s.text, p.text);
    EXPECT_TRUE(s.text.substr(static_cast<std::size_t>(*s.point)).starts_with(std::string(r.lineAtPoint) + "\n"));
    // The first and second boundary lines read the same, so the line check above cannot tell them
    // apart. The search starts at the machine end marker, whose leading line feed in the search
    // text makes it match at a line start.
    if (r.end == endStyle::threeSounds) {
      // Not the first of the three.
      auto first = s.text.find(";=====printer finish  sound", s.text.find("\n; MACHINE_END_GCODE_START"));
      EXPECT_LT(first, static_cast<std::size_t>(*s.point));
    }
  }
}

// The config block repeats every marker text inside long lines and the start G-code has an "M18 " and an
// "M73 P100" line; none of them may move the change point.
TEST(scanner, markerTextsOutsideTheirPlaceDoNotCount) {
  // Stripping shortens the text, so the expected offset is the one in the output and not the one
  // in the input.
  auto with = test::makeProgram({.end = endStyle::motorsOffM84, .configMarkers = true});
  auto s = scanText(with.text, pitVisit::strip);
  ASSERT_TRUE(s.point) << errorOf(s);
  EXPECT_EQ(*s.point, with.strippedChangePoint);
  EXPECT_EQ(s.text, with.stripped);

  // A program whose only motors-off line is the start's "M18 " has no change point before its end line.
  auto p = test::makeProgram({.end = endStyle::neither});
  auto n = scanText(p.text);
  ASSERT_TRUE(n.point);
  EXPECT_EQ(*n.point, p.changePoint);
  EXPECT_GT(*n.point, static_cast<std::int64_t>(p.text.find("\nM18 \n")));
}

TEST(scanner, crlfBecomesLineFeedAndPiecesDoNotMatter) {
  auto p = test::makeProgram();
  std::string crlf = test::toCrlf(p.text);
  // Pieces of 1 byte part every CR from its LF, and 7 and 4,093 let the cuts fall at shifting
  // places within lines. An unfinished line has to carry over from one piece to the next, and the
  // offset must count bytes after the CRs are dropped.
  for (std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{7}, std::size_t{4093}}) {
    SCOPED_TRACE(chunk);
    auto s = scanText(crlf, pitVisit::strip, chunk);
    ASSERT_TRUE(s.point) << errorOf(s);
    EXPECT_EQ(s.text, p.stripped);
    EXPECT_EQ(*s.point, p.strippedChangePoint);
  }
}

TEST(scanner, lastLineWithoutLineFeedIsCopiedUnchanged) {
  auto p = test::makeProgram({.end = endStyle::neither});
  std::string text = p.text.substr(0, p.text.size() - 2);  // drop the final empty line and the end's line feed
  ASSERT_TRUE(text.ends_with("; EXECUTABLE_BLOCK_END"));
  auto s = scanText(text);
  ASSERT_TRUE(s.point) << errorOf(s);
  EXPECT_EQ(s.text, text);
  // The executable block end still counts as the change point though no line feed closes it.
  EXPECT_EQ(*s.point, p.changePoint);

  auto crlf = scanText(test::toCrlf(text) + "\r");  // a lone CR at the very end is not a line end
  ASSERT_TRUE(crlf.point);
  EXPECT_EQ(crlf.text, text + "\r");
}

TEST(scanner, refusals) {
  auto base = test::makeProgram().text;
  std::string longLine = "; " + std::string(65536 - 3, 'x') + "\n";  // exactly 65,536 bytes with its line feed
  std::string invalid = base;
  // 0xC3 opens a two-byte UTF-8 sequence that the line feed breaks off, and 0xFF occurs in no
  // valid UTF-8 text.
  invalid.insert(invalid.find("; CHANGE_LAYER"), "; caf\xC3\n; bad\xFF\n");
  std::string twoHeaders = test::makeProgram({.headerBlocks = 2}).text;
  std::string noEnd = base.substr(0, base.find("; EXECUTABLE_BLOCK_END"));
  // Without any machine end marker only a pair of finish-sound boundaries can place the change.
  auto withoutEndMarker = [](endStyle end) {
    auto text = test::makeProgram({.end = end, .configMarkers = false}).text;
    // The 26 bytes are the marker's 25 characters and its line feed. If the line were not there,
    // find would give npos and erase would throw std::out_of_range.
    text.erase(text.find("; MACHINE_END_GCODE_START\n"), 26);
    return text;
  };
  // The first row's line is 2 + 65,534 + 1 = 65,537 bytes, one more than longLine. The two
  // earlier-export rows hold their marker text behind other characters, so it has to be found
  // inside a line and not just at its start.
  struct row {
    const char* name;
    std::string text;
    const char* message;
  } rows[] = {
      {"a line of 65,537 bytes", "; " + std::string(65536 - 2, 'x') + "\n" + base, "切片行长度异常"},
      {"invalid UTF-8", invalid, "切片文本编码无效"},
      {"two header markers", twoHeaders, "无法识别原始切片的开始和结束段"},
      {"no executable block end", noEnd, "无法识别原始切片的开始和结束段"},
      {"no machine end and no finish sound", withoutEndMarker(endStyle::motorsOffM84),
       "无法识别原始切片的开始和结束段"},
      {"an earlier export", test::makeProgram({.extraLine = "; ;start change plate"}).text, "这份切片已包含换盘动作"},
      {"an earlier export's end marker", test::makeProgram({.extraLine = "G4 P1 ;end change plate"}).text,
       "这份切片已包含换盘动作"},
      {"empty program", "", "无法识别原始切片的开始和结束段"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(errorOf(scanText(r.text)), r.message);
  }
  auto sound = withoutEndMarker(endStyle::finishSound);
  auto early = scanText(sound);
  ASSERT_TRUE(early.point) << errorOf(early);
  EXPECT_EQ(*early.point, static_cast<std::int64_t>(sound.find(";=====printer finish  sound")));
  // 65,536 bytes including the line feed still fit.
  EXPECT_TRUE(scanText(longLine + base).point);
  // Valid multi-byte text passes.
  EXPECT_TRUE(scanText("; 栎舟 测试\n" + base).point);
}

// Builds a head-wrap segment from the first few of nine fixed moves, then the closing line and the
// tail. After the fourth move come a blank line and a comment, which must not count as moves. The
// list has nine entries, so moves may not exceed 9; a tenth move is made by passing it as closing.
std::string segment(int moves, const char* closing = "    M622.1 S1") {
  static const char* list[] = {"M400",      "G90",    "M83",        "M204 S5000", "G0 Z2 F4000", "G0 X261 Y250 F20000",
                               "M400 P200", "G39 S1", "G0 Z2 F4000"};
  std::string s =
      "; SKIPTYPE: head_wrap_detect\nM622.1 S1\n  M1002 judge_flag g39_3rd_layer_detect_flag\nM622 J1\n"
      "    ; enable nozzle clog detect at 3rd layer\n\n";
  for (int i = 0; i < moves; ++i) s += std::string("    ") + list[i] + "\n" + (i == 3 ? "   \n    ; note\n" : "");
  s += std::string(closing) + "\n    G392 S1\n    M623\nM623\nM623\n; SKIPPABLE_END\n";
  return s;
}

TEST(withoutPitVisit, shapes) {
  const char* unknownVisit = "遇到未识别的回坑动作，请检查切片或关闭「不进行裹头检测」";
  const char* unknownCheck = "遇到未识别的回坑检测动作，请检查切片或关闭「不进行裹头检测」";
  std::string nine = segment(9);
  std::string expected = nine;
  for (const char* m : {"M400", "G90", "M83", "M204 S5000", "G0 Z2 F4000", "G0 X261 Y250 F20000", "M400 P200", "G39 S1",
                        "G0 Z2 F4000"}) {
    // Each pass removes the first whole line that matches: four spaces, the move and its line
    // feed, hence 5 plus its length. The search text ends in the line feed, so "M400" does not hit
    // "M400 P200". G0 Z2 F4000 is listed twice because it occurs twice; the blank line and the
    // note stay.
    auto at = expected.find(std::string("    ") + m + "\n");
    expected.erase(at, 5 + std::strlen(m));
  }
  std::string otherHeader = segment(0);
  // J2 for J1 gives a header the function does not know. Such a segment may pass unchanged only
  // while it holds no G39 S1.
  otherHeader.replace(otherHeader.find("M622 J1"), 7, "M622 J2");
  std::string otherHeaderWithCheck = segment(9);
  otherHeaderWithCheck.replace(otherHeaderWithCheck.find("M622 J1"), 7, "M622 J2");
  struct row {
    const char* name;
    std::string in;
    std::string out;  // empty: the message below
    const char* message;
  } rows[] = {
      {"nine moves removed", nine, expected, ""},
      {"nine moves closed by M623", segment(9, "  M623"), "", ""},
      {"no moves: unchanged", segment(0), segment(0), ""},
      {"no moves, closed by M623", segment(0, "M623"), segment(0, "M623"), ""},
      {"five moves", segment(5), "", unknownVisit},
      {"a foreign line among the moves", segment(3, "    G1 X5"), "", unknownVisit},
      {"ten moves", segment(9, "    M400"), "", unknownVisit},
      {"never closed", segment(9).substr(0, segment(9).find("    M622.1 S1\n    G392")), "", unknownVisit},
      {"other header without G39 S1", otherHeader, otherHeader, ""},
      {"other header with G39 S1", otherHeaderWithCheck, "", unknownCheck},
      {"shorter than the header", "; SKIPTYPE: head_wrap_detect\nM622.1 S1\n; SKIPPABLE_END\n",
       "; SKIPTYPE: head_wrap_detect\nM622.1 S1\n; SKIPPABLE_END\n", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto got = withoutPitVisit(r.in);
    // This row has neither expected text nor message. It is enough that the check is gone and that
    // the closing M623 still stands before G392.
    if (std::string_view(r.name) == "nine moves closed by M623") {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->find("G39 S1"), std::string::npos);
      EXPECT_NE(got->find("  M623\n    G392"), std::string::npos);
      continue;
    }
    if (r.message[0] != 0) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, r.message);
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, r.out);
    }
  }
}

TEST(scanner, headWrapSegments) {
  auto p = test::makeProgram();
  // Without the flag segments are ordinary lines; with it the visit goes and the change point moves with it.
  auto keep = scanText(p.text, pitVisit::keep);
  ASSERT_TRUE(keep.point);
  EXPECT_EQ(keep.text, p.text);
  auto strip = scanText(p.text, pitVisit::strip);
  ASSERT_TRUE(strip.point);
  EXPECT_EQ(strip.text, p.stripped);
  // The difference is the nine moves with their line feeds, plus four spaces of indent on each, so
  // the fixture's program holds exactly one visit.
  EXPECT_EQ(
      p.text.size() - p.stripped.size(),
      std::string("M400\nG90\nM83\nM204 S5000\nG0 Z2 F4000\nG0 X261 Y250 F20000\nM400 P200\nG39 S1\nG0 Z2 F4000\n")
              .size() +
          9 * 4);

  // A visit of five moves is refused only when it would have to be removed; keep mode lets it
  // through.
  auto five = test::makeProgram({.visitMoves = 5});
  EXPECT_EQ(errorOf(scanText(five.text, pitVisit::strip)), "遇到未识别的回坑动作，请检查切片或关闭「不进行裹头检测」");
  EXPECT_TRUE(scanText(five.text, pitVisit::keep).point);

  // 4,097 bytes in one segment.
  std::string big = p.text;
  std::string seg = segment(0);
  std::string padded = seg;
  // The filler line is 2 + (4097 - seg.size() - 3) + 1 bytes, which brings the segment to 4,097,
  // one byte over what still fits.
  padded.insert(padded.find("    G392 S1\n"), "; " + std::string(4097 - seg.size() - 3, 'p') + "\n");
  ASSERT_EQ(padded.size(), 4097u);
  big.insert(big.find("; CHANGE_LAYER"), padded);
  EXPECT_EQ(errorOf(scanText(big, pitVisit::strip)), "无法确认裹头检测段的边界");
  EXPECT_TRUE(scanText(big, pitVisit::keep).point);
  std::string fits = p.text;
  std::string exact = padded;
  // Dropping the filler's semicolon leaves 4,096 bytes.
  exact.erase(exact.find("; p"), 1);
  fits.insert(fits.find("; CHANGE_LAYER"), exact);
  EXPECT_TRUE(scanText(fits, pitVisit::strip).point);

  // The file ends inside a segment: with a final line feed it is incomplete, without one its boundary is unknown.
  std::string open = p.text + "; SKIPTYPE: head_wrap_detect\nM622.1 S1\n";
  EXPECT_EQ(errorOf(scanText(open, pitVisit::strip)), "裹头检测段不完整");
  EXPECT_EQ(errorOf(scanText(open.substr(0, open.size() - 1), pitVisit::strip)), "无法确认裹头检测段的边界");
  // A segment closed on the very last line without a line feed is fine.
  std::string closedAtEnd = p.text + segment(0);
  closedAtEnd.pop_back();
  auto closed = scanText(closedAtEnd, pitVisit::strip);
  ASSERT_TRUE(closed.point) << errorOf(closed);
  EXPECT_EQ(closed.text, p.stripped + segment(0).substr(0, segment(0).size() - 1));
  // Only the whole line opens a segment (the config block holds the text inside a line).
  std::string indented = p.text;
  indented.insert(indented.find("; CHANGE_LAYER"), " ; SKIPTYPE: head_wrap_detect\n");
  EXPECT_TRUE(scanText(indented, pitVisit::strip).point);
}

// The hand-written motors-off test answers like the shared regular expression.
TEST(scanner, motorsOffRuleMatchesThePattern) {
  // Holds near misses such as M840, M181, M18X and P1000, and commands next to tabs, form feeds,
  // vertical tabs and control bytes, where two ways of testing a word end or white space could
  // differ. The pattern's answer is the expected value, so a change to either side alone shows up
  // here.
  const char* lines[] = {"M18",          "M18\n",       "M18 X Y Z\n",    "M18;off\n",
                         "M18\tX\n",     "M18\r\n",     "  M84\n",        "\tM84 ;x\n",
                         "M84\n",        "M840\n",      "M18X\n",         "M181\n",
                         ";M18\n",       "G1 M18\n",    "M73 P100 R0\n",  "M73 P100\n",
                         "M73  P100;\n", "M73\tP100\n", "M73 P1000\n",    "M73 P10\n",
                         " M73 P100\n",  "M73P100\n",   "M73 P100.0\n",   "\f M18\n",
                         "\v M18\n",     "m18\n",       "M8\n",           "",
                         "\n",           "M18 \n",      "M73 \tP100\r\n", "M73 L100\n",
                         "M84\x01\n"};
  for (const char* l : lines) {
    SCOPED_TRACE(l);
    bool expected = std::regex_search(std::string(l), base::patterns().motorsOff);
    EXPECT_EQ(base::isMotorsOffLine(l), expected);
  }
}

TEST(scanner, sinkErrorsPassThrough) {
  // Refuses every write. The scan has to return this very message and not one of its own.
  struct failing : sink {
    Result<void> write(std::string_view) override { return fail("磁盘已满"); }
  } out;
  auto p = test::makeProgram();
  stringSource in(p.text);
  auto r = scanProgram(in, out, pitVisit::strip);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "磁盘已满");
}

}  // namespace
}  // namespace sf::gcode
