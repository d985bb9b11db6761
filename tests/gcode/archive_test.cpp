/*
 * Checks how a sliced 3MF is opened, refused and read, using real files that the fixture writes
 * into a temporary folder for each test. Opening checks member names, the summary, plate numbers
 * and printer models; scanning then checks the plate's MD5 companion and yields the program text.
 * Expected errors are compared by their exact message, so rewording one in the reader means
 * changing the rows here. The last test covers number parsing and edits of the XML tree without
 * any file.
 */
#include "gcode/archive.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/numeric.h"
#include "gcode/scanner.h"
#include "support/slice_fixture.h"
#include "support/temp.h"

namespace sf::gcode {
namespace {

using test::plateShape;
using test::sliceShape;

// Turns success into the text "(ok)", so that accepted and refused files can share one table.
std::string openError(const std::filesystem::path& p) {
  auto a = opened(p);
  return a ? std::string("(ok)") : a.error().message;
}

TEST(archive, opensASlicedFileWithPlatesInOrder) {
  test::tempDir dir;
  auto file = dir / "切片.gcode.3mf";
  // Plates 10 and 2 (in that member order), and a summary element for plate 5 that has no program.
  sliceShape s{.plates = {plateShape{.number = 10}, plateShape{.number = 2}, plateShape{.number = 5, .gcode = false}}};
  test::writeSlice(file, s);
  auto a = opened(file);
  ASSERT_TRUE(a) << a.error().message;
  // Plates are ordered by number, not as text, which would put 10 before 2. Plate 5 is absent
  // because it has no program, yet plate(5) still finds its summary element.
  EXPECT_EQ(a->order, (std::vector<std::int64_t>{2, 10}));
  ASSERT_NE(a->plate(10), nullptr);
  EXPECT_EQ(a->plate(10)->meta("nozzle_diameters"), "0.4");
  EXPECT_NE(a->plate(5), nullptr);
  EXPECT_EQ(a->config.XMLName.Local, "config");
  EXPECT_NE(a->find("Metadata/plate_2.png"), nullptr);
  // A file holding plates 1 and 3 only.
  auto only = dir / "only.3mf";
  test::writeSlice(only, {.plates = {plateShape{.number = 1}, plateShape{.number = 3}}});
  auto b = opened(only);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->order, (std::vector<std::int64_t>{1, 3}));
  b->close();
  EXPECT_FALSE(b->isOpen());
  EXPECT_EQ(b->plate(3)->meta("index"), "3");  // the tree outlives the container
}

TEST(archive, refusals) {
  test::tempDir dir;
  // The default plate loses its program and the same kind of program is stored under the given
  // name, so the name alone decides whether the file counts as sliced.
  auto gcodeOnly = [](const char* name) {
    return sliceShape{.plates = {plateShape{.gcode = false}}, .extraMembers = {{name, test::makeProgram().text}}};
  };
  std::string bigSummary = test::summaryText({});
  std::string exactSummary = bigSummary;
  // The 7 is the length of the comment marks, 4 for the opening and 3 for the closing one. Padding
  // inside a comment before the end tag keeps the XML well formed while bringing it to exactly the
  // limit.
  exactSummary.insert(exactSummary.find("</config>"),
                      "<!--" + std::string(kSummaryLimit - bigSummary.size() - 7, 'c') + "-->");
  ASSERT_EQ(exactSummary.size(), kSummaryLimit);
  // An empty message means that any refusal will do. The row with a NUL byte passes its length, 22
  // + 1 + 4 = 27, because a string built from the bare literal would end at the NUL.
  struct row {
    const char* name;
    sliceShape shape;
    const char* message;
  } rows[] = {
      {"plate 0 only", gcodeOnly("Metadata/plate_0.gcode"), "请选择已切片的 A1 打印盘 3MF"},
      {"leading zero", gcodeOnly("Metadata/plate_01.gcode"), "请选择已切片的 A1 打印盘 3MF"},
      {"lower-case folder", gcodeOnly("metadata/plate_1.gcode"), "请选择已切片的 A1 打印盘 3MF"},
      {"no summary", {.summary = false}, "文件包缺少必要内容"},
      {"summary of exactly the limit", {.summaryText = exactSummary}, "(ok)"},
      {"summary one byte over", {.summaryText = exactSummary + " "}, "文件超出读取范围"},
      {"summary not XML", {.summaryText = "<config><plate></config>"}, ""},
      {"two plates without index",
       {.plates = {plateShape{.number = 1, .index = ""}, plateShape{.number = 2, .index = ""}}},
       "切片盘号重复"},
      {"duplicate index", {.plates = {plateShape{.number = 1}, plateShape{.number = 2, .index = "1"}}}, "切片盘号重复"},
      {"plate without summary element",
       {.plates = {plateShape{.number = 1}, plateShape{.number = 2, .summary = false}}},
       "缺少单盘资料"},
      {"A1 mini", {.plates = {plateShape{.model = "N1"}}}, "仅支持拓竹 A1 切片"},
      {"no model", {.plates = {plateShape{.model = ""}}}, "仅支持拓竹 A1 切片"},
      {"model a1", {.plates = {plateShape{.model = "a1"}}}, "(ok)"},
      {"model n2s", {.plates = {plateShape{.model = "n2s"}}}, "(ok)"},
      {"model Bambu Lab A1", {.plates = {plateShape{.model = "Bambu Lab A1"}}}, "(ok)"},
      {"plate without program not checked",
       {.plates = {plateShape{.number = 1}, plateShape{.number = 2, .gcode = false, .model = "N1"}}},
       "(ok)"},
      {"plate number beyond 64 bits", gcodeOnly("Metadata/plate_99999999999999999999.gcode"),
       "数字超出范围：99999999999999999999"},
      // Names no part may hold: they would travel into every combined output made from the file.
      {"parent segment", {.extraMembers = {{"../../evil.txt", "x"}}}, "3MF 含无效的文件名"},
      {"inner parent segment", {.extraMembers = {{"Metadata/../evil.txt", "x"}}}, "3MF 含无效的文件名"},
      {"absolute", {.extraMembers = {{"/abs/evil.txt", "x"}}}, "3MF 含无效的文件名"},
      {"drive", {.extraMembers = {{"C:\\evil.txt", "x"}}}, "3MF 含无效的文件名"},
      {"backslash", {.extraMembers = {{"Metadata\\plate_3.gcode", "x"}}}, "3MF 含无效的文件名"},
      {"a NUL byte in a name",
       {.extraMembers = {{std::string("Metadata/plate_1.gcode\0.txt", 27), "x"}}},
       "3MF 含无效的文件名"},
      {"empty segment", {.extraMembers = {{"Metadata//x.txt", "x"}}}, "3MF 含无效的文件名"},
      {"dots inside a name are fine", {.extraMembers = {{"Metadata/a..b.txt", "x"}}}, "(ok)"},
      {"folder entry", {.extraMembers = {{"Auxiliaries/", ""}}}, "(ok)"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The row's name is also its file name, so names must be unique and free of characters that a
    // path cannot hold.
    auto file = dir / (std::string(r.name) + ".3mf");
    test::writeSlice(file, r.shape);
    auto got = openError(file);
    if (r.message[0] == 0) {
      EXPECT_NE(got, "(ok)");  // the XML reader's own message
    } else {
      EXPECT_EQ(got, r.message);
    }
  }
  // Two members with one name: written under a placeholder name, then renamed in the bytes.
  auto dup = dir / "dup.3mf";
  // The placeholder has the same length as the final name, so renaming it in the bytes moves no
  // offset in the zip.
  test::writeSlice(dup, {.extraMembers = {{"3D/3dmodel.modeX", "x"}}});
  std::string bytes = test::readAll(dup);
  // A zip stores each name in the local header and again in the central directory, so every
  // occurrence is changed. Offset 12 is the X, after the 8 characters of "3dmodel." and the 4 of
  // "mode". A changed name no longer matches, which ends the loop.
  for (auto at = bytes.find("3dmodel.modeX"); at != std::string::npos; at = bytes.find("3dmodel.modeX"))
    bytes[at + 12] = 'l';
  test::writeAll(dup, bytes);
  EXPECT_EQ(openError(dup), "3MF 含重复文件名");
  // Not a zip at all: the zip layer's message.
  auto junk = dir / "junk.3mf";
  test::writeAll(junk, "not a zip");
  EXPECT_NE(openError(junk), "(ok)");
  // One plate element whose index is no number is plate 0.
  auto odd = dir / "odd.3mf";
  test::writeSlice(odd, {.plates = {plateShape{.number = 1}, plateShape{.number = 7, .gcode = false, .index = "x"}}});
  auto a = opened(odd);
  ASSERT_TRUE(a);
  EXPECT_NE(a->plate(0), nullptr);
}

TEST(archive, readZipLimits) {
  test::tempDir dir;
  auto file = dir / "a.3mf";
  test::writeSlice(file, {.extraMembers = {{"Metadata/blob.bin", std::string(1000, 'b')}}});
  auto a = opened(file);
  ASSERT_TRUE(a);
  const zip::entry* blob = a->find("Metadata/blob.bin");
  // The limit is inclusive: the 1000-byte member passes at 1000 and is refused at 999. A null
  // entry gives the same error as a file without its summary.
  EXPECT_EQ(readZip(*a, blob, 1000).value(), std::string(1000, 'b'));
  EXPECT_EQ(readZip(*a, blob, 999).error().message, "文件超出读取范围");
  EXPECT_EQ(readZip(*a, nullptr, 1000).error().message, "文件包缺少必要内容");
}

// The digest is checked by scan and not by opened, so even the file with a wrong digest opens. A
// plate without a companion is accepted.
TEST(archive, md5Companion) {
  test::tempDir dir;
  auto p = test::makeProgram();
  struct row {
    const char* name;
    plateShape plate;
    const char* message;
  } rows[] = {
      {"upper case, no line feed", {.md5 = test::md5Style::upper}, "(ok)"},
      {"upper case with line feed", {.md5 = test::md5Style::upperLineFeed}, "(ok)"},
      {"crlf program, digest of the stored bytes", {.crlf = true, .md5 = test::md5Style::upperLineFeed}, "(ok)"},
      {"none", {.md5 = test::md5Style::none}, "(ok)"},
      {"wrong", {.md5 = test::md5Style::wrong}, "源切片 MD5 校验失败"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto file = dir / (std::string(r.name) + ".3mf");
    test::writeSlice(file, {.plates = {r.plate}});
    auto a = opened(file);
    ASSERT_TRUE(a);
    // A fresh sink for each row, so the text compared below holds this scan's output alone.
    stringSink out;
    auto got = scan(*a, 1, out, pitVisit::strip);
    EXPECT_EQ(got ? std::string("(ok)") : got.error().message, r.message);
    if (got) {
      // The CRLF row expects the same text as the others: its digest covers the stored bytes, but
      // the output does not keep the CRLF line ends.
      EXPECT_EQ(out.text, p.stripped);
      EXPECT_EQ(*got, p.strippedChangePoint);
    }
  }
  auto file = dir / "big.3mf";
  test::writeSlice(file, {.extraMembers = {{"Metadata/plate_1.gcode.md5x", ""}}});
  auto a = opened(file);
  stringSink out;
  // The file opens well, but it has no plate 2, and that shows only when the plate is scanned.
  EXPECT_EQ(scan(*a, 2, out).error().message, "打印盘已不存在");
  auto over = dir / "over.3mf";
  // The fixture's own companion is turned off so that the extra member can take its name without
  // being a duplicate. At 129 bytes it is refused for its size, not as a wrong digest.
  test::writeSlice(over, {.plates = {plateShape{.md5 = test::md5Style::none}},
                          .extraMembers = {{"Metadata/plate_1.gcode.md5", std::string(129, ' ')}}});
  auto b = opened(over);
  EXPECT_EQ(scan(*b, 1, out).error().message, "文件超出读取范围");
}

// Text that is negative, not finite, padded with spaces or no number at all reads as 0; a leading
// plus and an exponent are accepted.
TEST(archive, numericAndTreeEdits) {
  struct row {
    const char* text;
    double value;
  } rows[] = {{"12.5", 12.5}, {"-3", 0}, {"abc", 0},    {"", 0},   {"NaN", 0}, {"1e400", 0},
              {"inf", 0},     {"+7", 7}, {"1e3", 1000}, {" 5", 0}, {"5 ", 0},  {"0.23", 0.23}};
  for (const auto& r : rows) EXPECT_EQ(base::numeric(r.text), r.value) << r.text;

  auto root = xml::parse(R"(<plate><metadata key="weight" value="1"/><filament id="1"/></plate>)");
  ASSERT_TRUE(root);
  // No metadata has this key yet, so put appends a new element after the filament, taking the
  // children from 2 to 3. The key is written as the first attribute and the value as the second.
  root->put("index", "1");
  ASSERT_EQ(root->Children.size(), 3u);
  EXPECT_EQ(root->Children.back().attr("key"), "index");
  EXPECT_EQ(root->Children.back().Attr[1].Name.Local, "value");
  // An existing key is changed in place, so weight stays the first child and no second element
  // appears.
  root->put("weight", "2");
  EXPECT_EQ(root->Children.front().attr("value"), "2");
  EXPECT_EQ(root->meta("index"), "1");
}

}  // namespace
}  // namespace sf::gcode
