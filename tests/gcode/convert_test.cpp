/*
 * Runs convert() from start to finish on small slice archives in a temporary folder and reads the
 * results back. A test writes its inputs with slice(), passes a queue of jobs to run(), then
 * compares program(), plate() and single members with values computed from the same generator that
 * made the inputs. Since run() demands an empty output folder after a refusal, a file left by an
 * earlier success has to be removed before a run that should fail. The hook set with setVerifyHook
 * outlives a single run, so tests that use it clear it afterwards.
 */
#include "gcode/convert.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/assets.h"
#include "gcode/archive.h"
#include "gcode/scanner.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/slice_fixture.h"
#include "support/temp.h"
#include "zip/helpers.h"
#include "zip/reader.h"

namespace sf::gcode {
namespace {

using test::filamentShape;
using test::plateShape;
using test::sliceShape;

// GoogleTest builds a new fixture for each test, so every test starts with its own folder and no
// output.
class convertTest : public ::testing::Test {
 protected:
  test::tempDir dir;
  // Has to stay declared after dir, because members are initialised in declaration order and this
  // one is built from it. The non-ASCII name also takes path handling through every run.
  std::filesystem::path out = dir / "outputs/成品.gcode.3mf";

  void SetUp() override { std::filesystem::create_directories(out.parent_path()); }

  // Inputs go beside the output folder, not into it, so the listing in run() sees only what
  // convert() left there.
  std::filesystem::path slice(const std::string& name, const sliceShape& s) {
    auto p = dir / name;
    test::writeSlice(p, s);
    return p;
  }

  // Runs convert and checks that the output folder holds exactly the output on success and nothing on failure.
  std::string run(const std::vector<job>& jobs, const options& o) {
    auto r = convert(jobs, o, out);
    // Listed after convert() returns, so a temporary file left beside the output fails the test
    // even when the result itself is right.
    auto listing = platform::listDir(out.parent_path());
    EXPECT_TRUE(listing);
    std::vector<std::string> names;
    for (const auto& e : *listing) names.push_back(e.name);
    if (r) {
      EXPECT_EQ(names, std::vector<std::string>{"成品.gcode.3mf"});
      return "(ok)";
    }
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(names.empty()) << names.front();
    return r.error().message;
  }

  std::string program() { return test::readMember(out, "Metadata/plate_1.gcode").value_or("(missing)"); }
  // Returns a copy, because the archive that owns the node is closed when the function ends.
  xml::node plate() {
    auto a = opened(out);
    EXPECT_TRUE(a);
    return *a->plate(1);
  }
};

// Expected programs take the block from change() itself, so these tests check where it is placed
// and how often, not what it says.
std::string block(const options& o) {
  return change(o).value();
}

// Moves on by one character after a hit, so overlapping matches count too: "aa" is found twice in
// "aaa".
std::size_t count(const std::string& s, std::string_view what) {
  std::size_t n = 0;
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST_F(convertTest, oneCopyIsTheScannedProgram) {
  // The input sets crlf, yet the expected program comes from the generator's defaults, so the flag
  // must leave no trace in the output.
  auto in = slice("a.3mf", {.plates = {plateShape{.crlf = true, .prediction = "1234"}}});
  options o{.profile = "tk450-electric"};
  // One copy without a final swap has no change after it, so the output carries no block at all.
  ASSERT_EQ(run({{in, 1, 1}}, o), "(ok)");
  auto p = test::makeProgram();
  EXPECT_EQ(program(), p.stripped);
  EXPECT_EQ(plate().meta("prediction"), "1234");
  EXPECT_EQ(plate().meta("weight"), "0.23");
  EXPECT_EQ(plate().meta("index"), "1");
  EXPECT_EQ(test::readMember(out, "Metadata/plate_1.gcode.md5"), platform::md5Hex(p.stripped));

  // The output is itself a valid slice with one plate, and scanning it finds the earlier export's program.
  {
    auto a = opened(out);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->order, std::vector<std::int64_t>{1});
    stringSink sink;
    // This works because the output holds no block; one that does is refused as input, as the
    // refusals test shows.
    EXPECT_TRUE(scan(*a, 1, sink, pitVisit::strip));  // digest companion matches
  }

  auto names = test::memberNames(out);
  // Asserted first because the fixed indexes below would read past the end of a shorter list.
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(names[0], "Metadata/plate_1.gcode");
  EXPECT_EQ(names[1], "Metadata/plate_1.gcode.md5");
  EXPECT_EQ(names[2], "Metadata/slice_info.config");
  auto summary = test::readMember(out, "Metadata/slice_info.config").value();
  EXPECT_TRUE(summary.starts_with("<config>"));                           // no XML declaration
  EXPECT_NE(summary.find("error_code=\"1000C001\""), std::string::npos);  // unknown children survive
  EXPECT_NE(summary.find("<layer_filament_lists>"), std::string::npos);
  // Everything else of the source, in order, byte for byte.
  EXPECT_EQ(test::readMember(out, "Metadata/plate_1.png"), test::thumbnailBytes(1, "plate"));
  EXPECT_EQ(test::readMember(out, "Metadata/project_settings.config"),
            test::readMember(in, "Metadata/project_settings.config"));

  // keep the head-wrap check: the visit stays.
  std::filesystem::remove(out);
  // With the check kept, the expected text is p.text, the generator's program before anything is
  // stripped.
  o.keepHeadCheck = true;
  ASSERT_EQ(run({{in, 1, 1}}, o), "(ok)");
  EXPECT_EQ(program(), p.text);
}

TEST_F(convertTest, copiesGetTheBlockBetweenThem) {
  auto in = slice("a.3mf", {.plates = {plateShape{.prediction = "1000"}}});
  auto p = test::makeProgram();
  for (bool finalSwap : {false, true}) {
    SCOPED_TRACE(finalSwap);
    std::filesystem::remove(out);
    options o{.profile = "tk450-mechanical", .finalSwap = finalSwap, .waitSeconds = 30, .bedTarget = 60};
    ASSERT_EQ(run({{in, 1, 3}}, o), "(ok)");
    const std::string b = block(o);
    // The change point is an offset into the stripped program. The block goes inside the copy at
    // that point, not behind its last line.
    const std::size_t n = static_cast<std::size_t>(p.strippedChangePoint);
    const std::string withBlock = p.stripped.substr(0, n) + b + p.stripped.substr(n);
    // Copies are joined by one line feed, with none after the last. The last copy gets its block
    // only with the final swap.
    std::string expected = withBlock + "\n" + withBlock + "\n" + (finalSwap ? withBlock : p.stripped);
    EXPECT_EQ(program(), expected);
    EXPECT_EQ(count(program(), ";start change plate"), finalSwap ? 3u : 2u);
    // Each copy adds 1000 and each block its wait of 30 seconds: 3000 + 2 * 30 = 3060, or 3090
    // with a third block.
    EXPECT_EQ(plate().meta("prediction"), finalSwap ? "3090" : "3060");
    // Three copies at the default 0.23 each.
    EXPECT_EQ(plate().meta("weight"), "0.69");
    EXPECT_EQ(test::readMember(out, "Metadata/plate_1.gcode.md5"), platform::md5Hex(expected));
  }
}

TEST_F(convertTest, rowsMixPlatesAndMergeFilaments) {
  auto a =
      slice("a.3mf", {.plates = {plateShape{
                          .number = 1,
                          .prediction = "100.5",
                          .weight = "1.10",
                          .filaments = {filamentShape{.id = "2", .color = "#00AE42", .usedG = "1.10", .usedM = "0.40"},
                                        filamentShape{.id = "10", .type = "PETG", .usedG = "0.5", .forSupport = "true"},
                                        filamentShape{.id = ""}}}}});
  auto b =
      slice("b.3mf", {.plates = {plateShape{
                          .number = 2,
                          .prediction = "200",
                          .weight = "2",
                          .filaments = {filamentShape{
                              .id = "2", .color = "#00ae42", .usedG = "2.00", .usedM = "0.7", .forObject = "true"}}}}});
  // Four copies in all: plate 1 of a, plate 2 of b twice, then plate 1 of a again. Each total
  // below therefore counts b's values twice.
  ASSERT_EQ(run({{a, 1, 1}, {b, 2, 2}, {a, 1, 1}}, {.profile = "tk450-electric"}), "(ok)");
  auto pl = plate();
  EXPECT_EQ(pl.meta("prediction"), "601");  // 100.5 + 400 + 100.5
  // 1.10 + 2 * 2 + 1.10, written with two decimals.
  EXPECT_EQ(pl.meta("weight"), "6.20");
  std::vector<const xml::node*> fil;
  for (const auto& c : pl.Children)
    if (c.XMLName.Local == "filament") fil.push_back(&c);
  // The entry with an empty id is left out, and id 2 from both files becomes one entry although
  // its colours differ in letter case.
  ASSERT_EQ(fil.size(), 2u);
  EXPECT_EQ(fil[0]->attr("id"), "10");  // ids sort as text
  // Used by a alone, which runs twice: 2 * 0.5.
  EXPECT_EQ(fil[0]->attr("used_g"), "1.00");
  EXPECT_EQ(fil[0]->attr("used_for_support"), "true");
  EXPECT_EQ(fil[1]->attr("id"), "2");
  EXPECT_EQ(fil[1]->attr("used_g"), "6.20");
  // 0.40 + 2 * 0.7 + 0.40. The grams above add up the same way: 1.10 + 2 * 2.00 + 1.10 = 6.20.
  EXPECT_EQ(fil[1]->attr("used_m"), "2.20");
  EXPECT_EQ(fil[1]->attr("color"), "#00AE42");  // from the first occurrence
  // Set to true on b's filament, so a flag from a later row reaches the merged entry, unlike the
  // colour, which stays with the first.
  EXPECT_EQ(fil[1]->attr("used_for_object"), "true");
  EXPECT_EQ(fil[1]->Attr[3].Name.Local, "color");  // attributes keep their places
  EXPECT_EQ(pl.Children.back().XMLName.Local, "filament");
  // Four copies have three changes between them, and each copy brings its own header.
  EXPECT_EQ(count(program(), ";start change plate"), 3u);
  EXPECT_EQ(count(program(), "; HEADER_BLOCK_START"), 4u);

  std::filesystem::remove(out);
  // Shares id 2 with a but differs in material; the next file differs in colour instead. Either
  // difference alone is enough for the refusal.
  auto c = slice("c.3mf", {.plates = {plateShape{.filaments = {filamentShape{.id = "2", .type = "PETG"}}}}});
  EXPECT_EQ(run({{a, 1, 1}, {c, 1, 1}}, {.profile = "tk450-electric"}), "同一槽位的材质或颜色冲突");
  auto d = slice("d.3mf", {.plates = {plateShape{.filaments = {filamentShape{.id = "2", .color = "#FFFFFF"}}}}});
  EXPECT_EQ(run({{a, 1, 1}, {d, 1, 1}}, {.profile = "tk450-electric"}), "同一槽位的材质或颜色冲突");
}

TEST_F(convertTest, firstRowOnAnotherPlateTakesItsThumbnails) {
  auto in = slice("multi.3mf", {.plates = {plateShape{.number = 1}, plateShape{.number = 3}}, .relsPlate = 3});
  // The first row decides whose images the output shows, so plate 3 supplies them even though
  // plate 1 is also queued.
  ASSERT_EQ(run({{in, 3, 1}, {in, 1, 1}}, {.profile = "tk450-electric"}), "(ok)");
  EXPECT_EQ(test::readMember(out, "Metadata/plate_1.png"), test::thumbnailBytes(3, "plate"));
  EXPECT_EQ(test::readMember(out, "Metadata/plate_1_small.png"), test::thumbnailBytes(3, "small"));
  EXPECT_EQ(test::readMember(out, "Metadata/plate_1.json"), test::readMember(in, "Metadata/plate_3.json"));
  auto names = test::memberNames(out);
  // The source has its own plate_1.png. It has to give way to the renamed one, or the archive
  // would hold two members with the same name.
  EXPECT_EQ(std::count(names.begin(), names.end(), "Metadata/plate_1.png"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Metadata/plate_3.gcode"), 0);
  auto rels = test::readMember(out, "_rels/.rels").value();
  EXPECT_EQ(rels.find("plate_3"), std::string::npos);
  // The relations pointed at plate 3 and have to be rewritten along with the members, or they
  // would name files that are gone.
  EXPECT_EQ(count(rels, "/Metadata/plate_1.png"), 2u);
  EXPECT_EQ(count(rels, "/Metadata/plate_1_small.png"), 1u);
  EXPECT_EQ(plate().meta("index"), "1");
  auto a = opened(out);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->order, std::vector<std::int64_t>{1});
  EXPECT_EQ(a->plates.size(), 1u);
}

TEST_F(convertTest, refusals) {
  auto ok = slice("ok.3mf", {});
  auto wide = slice("wide.3mf", {.plates = {plateShape{.nozzle = "0.6"}}});
  auto bare = slice("bare.3mf", {.plates = {plateShape{.nozzle = ""}}});
  // The program is valid except for a visit with five moves, which the scanner does not recognise;
  // it is queued second, so a good first row does not hide it.
  auto broken = slice("broken.3mf", {.plates = {plateShape{.program = test::makeProgram({.visitMoves = 5}).text}}});
  options o{.profile = "tk450-electric"};
  // An empty message means that any refusal will do, as for the missing file. In the row that uses
  // the output as input no file exists there yet, so the paths alone decide.
  struct row {
    const char* name;
    std::vector<job> jobs;
    options o;
    const char* message;
  } rows[] = {
      {"empty queue", {}, o, "打印队列为空"},
      {"no profile", {{ok, 1, 1}}, {}, "请选择正确的换盘套件"},
      {"wait out of range",
       {{ok, 1, 1}},
       {.profile = "tk450-electric", .waitSeconds = 3601},
       "热床或等待时间不在允许范围内"},
      {"0 copies", {{ok, 1, 0}}, o, "盘数或输出位置无效"},
      {"100 copies", {{ok, 1, 1}, {ok, 1, 100}}, o, "盘数或输出位置无效"},
      {"output is the input", {{ok, 1, 1}, {out, 1, 1}}, o, "盘数或输出位置无效"},
      {"missing file", {{dir / "nothing.3mf", 1, 1}}, o, ""},
      {"missing plate", {{ok, 2, 1}}, o, "队列包含不存在的盘"},
      {"nozzles differ", {{ok, 1, 1}, {wide, 1, 1}}, o, "队列喷嘴规格不同或缺失"},
      {"nozzle missing", {{bare, 1, 1}}, o, "队列喷嘴规格不同或缺失"},
      {"scanner refusal", {{ok, 1, 1}, {broken, 1, 1}}, o, "遇到未识别的回坑动作，请检查切片或关闭「不进行裹头检测」"},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto got = run(r.jobs, r.o);
    if (r.message[0] == 0)
      EXPECT_NE(got, "(ok)");
    else
      EXPECT_EQ(got, r.message);
  }
  // The output path compared ignoring letter case and after cleaning.
  auto upper = out.parent_path() / platform::toPath("sub/../成品.GCODE.3MF");
  // With a valid slice at that place, the refusal can only come from comparing the paths.
  // convert() is called directly because run() would find this file and report a leftover.
  test::writeSlice(out, {});
  EXPECT_EQ(convert({{upper, 1, 1}}, o, out).error().message, "盘数或输出位置无效");
  std::filesystem::remove(out);

  // An earlier export is refused as input.
  ASSERT_EQ(run({{ok, 1, 2}}, o), "(ok)");
  // Moved out of the output folder, so that its path differs from the output and run() finds the
  // folder empty after the refusal.
  auto earlier = dir / "earlier.3mf";
  std::filesystem::rename(out, earlier);
  EXPECT_EQ(run({{earlier, 1, 1}}, o), "这份切片已包含换盘动作");
}

// Every copy of every plate, with its block where a change follows and the line feeds between copies,
// in queue order; also read by Python's zipfile when present.
TEST_F(convertTest, queueOfCopiesIsTheExactConcatenation) {
  // The programs differ in length and content, so a copy taken from the wrong plate or in the
  // wrong order changes the result.
  auto p1 = test::makeProgram({.layers = 40, .movesPerLayer = 200});
  auto p2 = test::makeProgram({.layers = 3, .extraLine = "M106 S255"});
  auto a = slice(
      "a.3mf", {.plates = {plateShape{.number = 1, .program = p1.text}, plateShape{.number = 2, .program = p2.text}}});
  auto b = slice("b.3mf", {.plates = {plateShape{.crlf = true}}});
  auto p3 = test::makeProgram();
  // Builds one copy followed by a change: the stripped program with the block put in at its change
  // point.
  auto copy = [](const test::program& p, const std::string& b) {
    const auto n = static_cast<std::size_t>(p.strippedChangePoint);
    return p.stripped.substr(0, n) + b + p.stripped.substr(n);
  };
  for (bool finalSwap : {false, true}) {
    SCOPED_TRACE(finalSwap);
    std::filesystem::remove(out);
    options o{.profile = "tk450-electric", .finalSwap = finalSwap};
    // Eight copies from four rows, so seven line feeds. Plate 1 of a returns in the last row after
    // other programs have run in between.
    ASSERT_EQ(run({{a, 1, 3}, {b, 1, 1}, {a, 2, 2}, {a, 1, 2}}, o), "(ok)");
    const std::string bl = block(o);
    std::string expected;
    for (int i = 0; i < 3; ++i) expected += copy(p1, bl) + "\n";
    expected += copy(p3, bl) + "\n" + copy(p2, bl) + "\n" + copy(p2, bl) + "\n" + copy(p1, bl) + "\n";
    // The closing copy stands alone: it has no line feed and gets a block only with the final
    // swap.
    expected += finalSwap ? copy(p1, bl) : p1.stripped;
    const std::string got = program();
    ASSERT_EQ(got.size(), expected.size());
    // Compared as a boolean so that a mismatch does not print both long programs.
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(test::readMember(out, "Metadata/plate_1.gcode.md5"), platform::md5Hex(expected));
  }
  // Comes last because a skip ends the test; the exact comparison above has run by then, with or
  // without Python.
  if (std::system("python3 -c 'import zipfile' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
  std::string cmd = "python3 -c \"import sys, zipfile; assert zipfile.ZipFile(sys.argv[1]).testzip() is None\" '" +
                    platform::fromPath(out) + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// The read-back check covers every byte of the written program: one damaged byte anywhere in the member,
// at the start, in a middle chunk or in the closing bytes, refuses the export and leaves no file.
TEST_F(convertTest, aDamagedByteInTheWrittenProgramRefusesTheExport) {
  auto p = test::makeProgram({.layers = 150, .movesPerLayer = 1000});
  // Guards the premise: below 3 MiB the "middle chunk" case might not fall in a middle chunk.
  ASSERT_GT(p.text.size(), 3u << 20);  // several chunks
  auto a = slice("a.3mf", {.plates = {plateShape{.program = p.text}}});
  struct damage {
    const char* where;
    double at;  // fraction of the member's compressed bytes
  };
  for (zip::engine with : zip::test::builtEngines())
    for (const auto& d : {damage{"first byte", 0}, damage{"middle chunk", 0.5}, damage{"near the end", 0.999}}) {
      SCOPED_TRACE(std::string(zip::engineName(with)) + ", " + d.where);
      zip::test::activeEngineScope scope(with);
      // Shows that the hook ran to its end. A failed ASSERT inside the lambda leaves only the
      // lambda, so the flag would stay false and the check below would report it.
      bool damaged = false;
      setVerifyHook([&](const std::filesystem::path& result) {
        auto r = zip::reader::open(result).value();
        const zip::entry* e = r.find("Metadata/plate_1.gcode");
        ASSERT_NE(e, nullptr);
        // The fraction is scaled by the size less one, so the position stays inside the member: of
        // 1000 compressed bytes, 0.999 picks index 998.
        const std::uint64_t at = r.dataOffset(*e).value() + static_cast<std::uint64_t>(d.at * (e->compressedSize - 1));
        auto f = platform::file::open(result, platform::openMode::update).value();
        char c = 0;
        ASSERT_EQ(f.readAt(at, &c, 1).value(), 1u);
        // Inverting every bit guarantees a different byte, whatever was there before.
        c = static_cast<char>(~c);
        ASSERT_TRUE(f.writeAt(at, std::string_view(&c, 1)));
        // Closed before the hook returns, so that the check that follows reads the damaged byte.
        ASSERT_TRUE(f.close());
        damaged = true;
      });
      EXPECT_EQ(run({{a, 1, 2}}, {.profile = "tk450-electric"}), "成品打印路径校验失败");
      // Cleared before the next round, since the lambda refers to variables of this one.
      setVerifyHook(nullptr);
      EXPECT_TRUE(damaged);
    }
  // The same queue without damage exports.
  EXPECT_EQ(run({{a, 1, 2}}, {.profile = "tk450-electric"}), "(ok)");
}

// Both deflate engines export the same queue to the same members: every member's bytes equal once
// decoded, every member but the program equal as stored, and each file passes the other engine's reader.
TEST_F(convertTest, bothEnginesWriteTheSameMembers) {
  if (!zip::engineBuilt(zip::engine::isal)) GTEST_SKIP() << "built without ISA-L";
  auto big = test::makeProgram({.layers = 60, .movesPerLayer = 1000});
  auto a = slice("a.3mf", {.plates = {plateShape{.number = 1, .program = big.text}, plateShape{.number = 2}}});
  auto b = slice("b.3mf", {.plates = {plateShape{.crlf = true}}});
  // Holds each member twice: bytes is the decoded content and stored the raw data as it lies in
  // the archive.
  struct member {
    std::string name, bytes, stored;
  };
  std::vector<std::vector<member>> exports;
  for (zip::engine with : {zip::engine::zlib, zip::engine::isal}) {
    // The chosen engine applies until the end of the round, where the scope object is destroyed.
    zip::test::activeEngineScope scope(with);
    std::filesystem::remove(out);
    ASSERT_EQ(run({{a, 1, 3}, {b, 1, 2}, {a, 2, 1}}, {.profile = "tk450-electric", .finalSwap = true}), "(ok)");
    // Kept outside the output folder under the engine's name, since the next round removes the
    // output. The cross-reading loop below finds the files by these names.
    std::filesystem::copy_file(out, dir / (std::string(zip::engineName(with)) + ".3mf"));
    auto r = zip::reader::open(out).value();
    std::vector<member> members;
    for (const zip::entry& e : r.entries())
      members.push_back({e.name, zip::test::readMember(r, e.name), zip::test::readRaw(r, e.name)});
    exports.push_back(std::move(members));
  }
  // Asserted because the loop pairs members by index; comparing the names then proves the order is
  // the same too.
  ASSERT_EQ(exports[0].size(), exports[1].size());
  std::string programText;
  for (std::size_t i = 0; i < exports[0].size(); ++i) {
    const member &z = exports[0][i], &is = exports[1][i];
    SCOPED_TRACE(z.name);
    EXPECT_EQ(z.name, is.name);
    EXPECT_TRUE(z.bytes == is.bytes);
    // Two engines may compress the program to different bytes, so only its decoded text has to
    // match.
    if (z.name == "Metadata/plate_1.gcode")
      programText = z.bytes;
    else
      EXPECT_TRUE(z.stored == is.stored);
  }
  ASSERT_GT(programText.size(), 3u * big.stripped.size());  // several chunks, three copies
  // Each file read by each engine.
  for (zip::engine reading : zip::test::builtEngines())
    for (const char* file : {"zlib.3mf", "isa-l.3mf"}) {
      auto r = zip::reader::open(dir / file).value();
      // The engine is passed explicitly, so every file is decoded by its own engine and by the
      // other one.
      auto m = r.open(*r.find("Metadata/plate_1.gcode"), reading).value();
      auto got = zip::test::drain(m);
      ASSERT_TRUE(got) << file;
      EXPECT_TRUE(*got == programText) << file;
    }
}

TEST_F(convertTest, pythonReadsTheOutput) {
  if (std::system("python3 -c 'import zipfile' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
  auto in = slice("a.3mf", {.plates = {plateShape{.number = 1}, plateShape{.number = 2}}, .relsPlate = 2});
  // Three copies with a final swap carry three blocks, which is the number the script counts.
  ASSERT_EQ(run({{in, 2, 2}, {in, 1, 1}}, {.profile = "tk450-electric", .finalSwap = true}), "(ok)");
  // A failed Python assertion exits with a non-zero status. The script covers the archive's
  // checksums, the digest member against the program, and the number of blocks.
  std::string cmd =
      "python3 -c \"import sys, zipfile, hashlib; z = zipfile.ZipFile(sys.argv[1]); "
      "assert z.testzip() is None; g = z.read('Metadata/plate_1.gcode'); "
      "assert hashlib.md5(g).hexdigest() == z.read('Metadata/plate_1.gcode.md5').decode(); "
      "assert g.count(b';start change plate') == 3\" '" +
      platform::fromPath(out) + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// The finished file must hold exactly one plate: a file that holds two when it is read back (through the
// tests' hook, which replaces it just before the check) refuses the export and leaves nothing behind.
TEST_F(convertTest, aFinishedFileWithoutExactlyOnePlateRefusesTheExport) {
  // The second file is a well-formed slice, so its number of plates is what the check objects to.
  // Its program does not match the queue either, which shows that the structure is checked first.
  auto a = slice("a.3mf", {.plates = {plateShape{.number = 1}}});
  auto two = slice("two.3mf", {.plates = {plateShape{.number = 1}, plateShape{.number = 2}}});
  bool replaced = false;
  setVerifyHook([&](const std::filesystem::path& result) {
    // Removed first: MinGW's copy_file refuses to overwrite under Wine.
    std::filesystem::remove(result);
    std::filesystem::copy_file(two, result);
    // Without this flag, a hook that never ran could not be told from a refusal with another
    // cause.
    replaced = true;
  });
  EXPECT_EQ(run({{a, 1, 2}}, {.profile = "tk450-electric"}), "成品盘结构校验失败");
  setVerifyHook(nullptr);
  EXPECT_TRUE(replaced);
  // With the hook cleared, the same queue succeeds, so the refusal came from the replaced file.
  EXPECT_EQ(run({{a, 1, 2}}, {.profile = "tk450-electric"}), "(ok)");
}

// The check before an export refuses what convert's validation pass refuses, with the same message, and
// writes nothing.
TEST_F(convertTest, validateJobsRefusesWhatConvertRefuses) {
  auto a = slice("a.3mf", {.plates = {plateShape{.number = 1}}});
  auto b = slice("b.3mf", {.plates = {plateShape{.number = 1, .nozzle = "0.6"}}});
  // Takes the jobs alone, without options or an output path, so profile and range errors are not
  // its concern.
  EXPECT_TRUE(validateJobs({{a, 1, 2}}));
  EXPECT_EQ(validateJobs({}).error().message, "打印队列为空");
  EXPECT_EQ(validateJobs({{a, 1, 2}, {b, 1, 1}}).error().message, "队列喷嘴规格不同或缺失");
  EXPECT_EQ(validateJobs({{a, 3, 1}}).error().message, "队列包含不存在的盘");
  EXPECT_EQ(validateJobs({{a, 1, 100}}).error().message, "盘数或输出位置无效");
  // The same queue through convert() gives the same message, so the two cannot drift apart
  // unnoticed for this case.
  EXPECT_EQ(run({{a, 1, 2}, {b, 1, 1}}, {.profile = "tk450-electric"}), "队列喷嘴规格不同或缺失");
  // run() lists only the output folder; this looks in the folder above it, where the inputs lie,
  // for files with that prefix.
  auto listing = platform::listDir(dir.path());
  ASSERT_TRUE(listing);
  for (const auto& e : *listing) EXPECT_FALSE(e.name.starts_with(".swapforge-")) << e.name;
}

}  // namespace
}  // namespace sf::gcode
