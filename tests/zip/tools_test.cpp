// Our writer's archives checked by other implementations: Python's zipfile, Info-ZIP unzip and 7-Zip.
// Each tool is skipped when missing (always under Wine). The zip64 tests are long: they run only with
// SWAPFORGE_LONG_TESTS=1.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/process.h"
#include "support/temp.h"
#include "zip/helpers.h"

namespace sf::zip {
namespace {

using platform::fromPath;

// Checks with zipfile: member count, testzip() (every CRC), and each expected name with size and CRC-32.
const char* kPythonCheck = R"(
import sys, zipfile, zlib
path, count = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(path) as z:
    infos = z.infolist()
    assert len(infos) == count, (len(infos), count)
    bad = z.testzip()
    assert bad is None, bad
    names = {i.filename: i for i in infos}
    args = sys.argv[3:]
    for k in range(0, len(args), 3):
        name, size, crc = args[k], int(args[k + 1]), int(args[k + 2])
        i = names[name]
        assert i.file_size == size, (name, i.file_size, size)
        c = 0
        with z.open(i) as f:
            while True:
                b = f.read(1 << 20)
                if not b:
                    break
                c = zlib.crc32(b, c)
        assert c == crc, (name, c, crc)
)";

// What one member should decode to. The size is 64-bit because the long tests go past 4 GiB.
struct expected {
  std::string name;
  std::uint64_t size;
  std::uint32_t crc;
};

enum class tool { python, unzip, sevenZip };

const char* toolName(tool t) {
  switch (t) {
    case tool::python:
      return "python3";
    case tool::unzip:
      return "unzip";
    case tool::sevenZip:
      return "7z";
  }
  return "";
}

// Runs one tool's check; empty optional when the tool is missing.
std::optional<int> check(tool t, const std::filesystem::path& archive, std::size_t count,
                         const std::vector<expected>& want) {
  // A missing tool gives an empty optional, which callers treat as a skip. It is kept apart from
  // an exit code, where any value but 0 counts as a rejection.
  auto program = test::findTool(toolName(t));
  if (program.empty()) return std::nullopt;
  std::vector<std::string> args;
  // Only the Python script receives the member count and the expected contents. The other two run
  // their own integrity test, so a wrong name or a missing member would pass them unnoticed.
  switch (t) {
    case tool::python:
      // With -c, Python sets sys.argv[0] to "-c", so the archive becomes argv[1], the count
      // argv[2], and the name, size and CRC triples start at argv[3]. This order must match the
      // script.
      args = {"-c", kPythonCheck, fromPath(archive), std::to_string(count)};
      for (const auto& w : want) {
        args.push_back(w.name);
        args.push_back(std::to_string(w.size));
        args.push_back(std::to_string(w.crc));
      }
      break;
    case tool::unzip:
      // -t tests the members without extracting them, and -qq keeps the output quiet.
      args = {"-tqq", fromPath(archive)};
      break;
    case tool::sevenZip:
      // The two switches turn off 7-Zip's normal output and its progress display; errors are still
      // reported.
      args = {"t", "-bso0", "-bsp0", fromPath(archive)};
      break;
  }
  auto rc = platform::runAndWait(program, args);
  // The tool was found but could not be run. Returning -1 makes this a failure in the caller, not
  // a skip.
  if (!rc) return -1;
  return *rc;
}

// Passes when each installed tool exits with 0. GTEST_SKIP returns from this function only, so a
// calling test carries on with its remaining steps even when no tool was found.
void checkWithAllTools(const std::filesystem::path& archive, std::size_t count, const std::vector<expected>& want) {
  int ran = 0;
  for (tool t : {tool::python, tool::unzip, tool::sevenZip}) {
    auto rc = check(t, archive, count, want);
    if (!rc) continue;
    ++ran;
    EXPECT_EQ(*rc, 0) << toolName(t) << " rejected " << fromPath(archive);
  }
  if (ran == 0) GTEST_SKIP() << "no external zip tool found";
}

TEST(zipTools, ourArchivesPassOtherReaders) {
  sf::test::tempDir dir;
  std::string gcode = test::gcodeText(20000);
  // The list must name each member of the archive, because its size is also passed as the expected
  // member count. The folder appears as "Metadata/", the form in which it is stored.
  std::vector<expected> want{
      {"Metadata/plate_1.gcode", gcode.size(), test::crcOf(gcode)},
      {"切片 测试.gcode", std::string_view("; 中文\nG28\nG1\n").size(), test::crcOf("; 中文\nG28\nG1\n")},
      {"stored.txt", 5, test::crcOf("hello")},
      {"empty", 0, 0},
      {"empty-stored", 0, 0},
      {"Metadata/", 0, 0},
      {"copied.gcode", gcode.size(), test::crcOf(gcode)},
      {"streamed.gcode", gcode.size(), test::crcOf(gcode)}};
  {
    auto zw = writer::create(dir / "src.zip");
    ASSERT_TRUE(zw);
    ASSERT_TRUE(zw->add("copied.gcode", gcode, {.level = 9}));
    ASSERT_TRUE(zw->finish());
    ASSERT_TRUE(zw->close());
  }
  auto src = reader::open(dir / "src.zip");
  ASSERT_TRUE(src);
  // Spaces and Chinese characters in the file name also check that the path reaches each tool
  // intact on its command line.
  auto path = dir / "我的 输出.gcode.3mf";
  {
    auto zw = writer::create(path, {.bufferSize = 4096});
    ASSERT_TRUE(zw);
    ASSERT_TRUE(zw->add("Metadata/plate_1.gcode", gcode));
    ASSERT_TRUE(zw->add("切片 测试.gcode", "; 中文\nG28\nG1\n"));
    ASSERT_TRUE(zw->add("stored.txt", "hello", {.method = compression::stored}));
    ASSERT_TRUE(zw->add("empty", ""));
    ASSERT_TRUE(zw->add("empty-stored", "", {.method = compression::stored}));
    ASSERT_TRUE(zw->addFolder("Metadata"));
    // The source archive holds a single member, so index 0 is "copied.gcode", deflated at level 9.
    ASSERT_TRUE(zw->copyRaw(*src, src->entries()[0]));
    ASSERT_TRUE(zw->begin("streamed.gcode"));  // reserved local extra field, no size hint
    for (std::size_t at = 0; at < gcode.size(); at += 4000) ASSERT_TRUE(zw->write(gcode.substr(at, 4000)));
    ASSERT_TRUE(zw->end());
    ASSERT_TRUE(zw->finish());
    ASSERT_TRUE(zw->close());
  }
  checkWithAllTools(path, want.size(), want);

  auto empty = dir / "empty.zip";
  auto zw = writer::create(empty);
  ASSERT_TRUE(zw);
  ASSERT_TRUE(zw->finish());
  ASSERT_TRUE(zw->close());
  // The tools are called one by one here, since checkWithAllTools would include unzip and count
  // its exit code as a rejection.
  auto rc = check(tool::python, empty, 0, {});
  if (rc) {
    EXPECT_EQ(*rc, 0) << "python3 rejected the empty archive";
  }
  rc = check(tool::sevenZip, empty, 0, {});
  if (rc) {
    EXPECT_EQ(*rc, 0) << "7z rejected the empty archive";
  }
  // unzip -t reports an empty archive with exit code 1 ("zipfile is empty") by design.
}

// Only the exact value "1" turns the long tests on; an unset variable, "0" or "true" leaves them
// off. The null test comes first because a string_view must not be built from a null pointer.
bool longTests() {
  const char* v = std::getenv("SWAPFORGE_LONG_TESTS");
  return v && std::string_view(v) == "1";
}

// A repeating pattern, fed in 1 MiB chunks.
void writeRepeated(writer& zw, std::uint64_t total, std::uint32_t& crc) {
  std::string chunk;
  while (chunk.size() < (1u << 20)) chunk += test::gcodeText(100, chunk.size());
  // The loop above appends whole blocks of text and can overshoot, so the chunk is cut to exactly
  // 1 MiB.
  chunk.resize(1u << 20);
  for (std::uint64_t done = 0; done < total;) {
    // The last piece is cut to what remains. For the deflated member of 4594967419 bytes that is
    // 4382 full chunks and then 107387 bytes.
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), total - done));
    ASSERT_TRUE(zw.write(chunk.data(), n));
    // Continues the caller's running CRC, which must start at 0. It comes back through the
    // reference because ASSERT_TRUE can only be used in a function returning void.
    crc = static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(chunk.data()), n));
    done += n;
  }
}

// Decodes the member in pieces of up to 1 MiB, so memory use stays flat for members of several
// GiB. A read of 0 bytes marks the end, and an empty member gives 0.
Result<std::uint32_t> crcOfMember(const reader& zr, const entry& e) {
  auto m = TRY(zr.open(e));
  std::string buf(1 << 20, '\0');
  std::uint32_t crc = 0;
  for (;;) {
    auto n = TRY(m.read(buf.data(), buf.size()));
    if (n == 0) return crc;
    crc = static_cast<std::uint32_t>(crc32_z(crc, reinterpret_cast<const Bytef*>(buf.data()), n));
  }
}

// Members above 4 GiB (deflated and stored), members and a central directory beyond 4 GiB, and a raw copy
// of a member whose size needs zip64 in a local header written with known sizes.
TEST(zipLong, membersBeyondFourGiB) {
  if (!longTests()) GTEST_SKIP() << "set SWAPFORGE_LONG_TESTS=1";
  sf::test::tempDir dir;
  auto path = dir / "big.zip";
  // Both sizes lie just past 2^32, so a size cut to 32 bits would be plainly wrong: 4594967419
  // would read back as 300000123.
  const std::uint64_t deflated = (4ull << 30) + 300'000'123, stored = (4ull << 30) + 5'000'017;
  std::uint32_t crcDeflated = 0, crcStored = 0;
  {
    auto zw = writer::create(path);
    ASSERT_TRUE(zw);
    ASSERT_TRUE(zw->add("first.txt", "before"));
    ASSERT_TRUE(zw->begin("big.gcode"));
    writeRepeated(*zw, deflated, crcDeflated);
    ASSERT_TRUE(zw->end());
    // Stored data takes its full size in the file. This alone pushes the next local header past 4
    // GiB, whereas the repeated text before it deflates to much less.
    ASSERT_TRUE(zw->begin("big-stored.bin", {.method = compression::stored}));
    writeRepeated(*zw, stored, crcStored);
    ASSERT_TRUE(zw->end());
    ASSERT_TRUE(zw->add("after.txt", "after"));  // local header offset beyond 4 GiB
    ASSERT_TRUE(zw->finish());
    ASSERT_TRUE(zw->close());
  }
  // Listed in the order written, because the loop below compares entries by index.
  std::vector<expected> want{{"first.txt", 6, test::crcOf("before")},
                             {"big.gcode", deflated, crcDeflated},
                             {"big-stored.bin", stored, crcStored},
                             {"after.txt", 5, test::crcOf("after")}};
  {
    auto zr = reader::open(path);
    ASSERT_TRUE(zr) << zr.error().message;
    ASSERT_EQ(zr->entries().size(), 4u);
    for (std::size_t i = 0; i < want.size(); ++i) {
      const entry& e = zr->entries()[i];
      EXPECT_EQ(e.name, want[i].name);
      EXPECT_EQ(e.size, want[i].size);
      EXPECT_EQ(crcOfMember(*zr, e), want[i].crc) << e.name;
    }
    // The 32-bit offset field ends at 0xffffffff, so a larger value can only have come from the
    // zip64 extra field.
    EXPECT_GT(zr->entries()[3].localHeaderOffset, 0xffffffffull);
    auto zw = writer::create(dir / "copy.zip");
    ASSERT_TRUE(zw);
    // The copy reads from zr, so the reader has to stay open until the new archive is written.
    ASSERT_TRUE(zw->copyRaw(*zr, zr->entries()[1]));
    ASSERT_TRUE(zw->finish());
    ASSERT_TRUE(zw->close());
  }
  checkWithAllTools(path, want.size(), want);
  auto copy = reader::open(dir / "copy.zip");
  ASSERT_TRUE(copy) << copy.error().message;
  EXPECT_EQ(crcOfMember(*copy, copy->entries()[0]), crcDeflated);
  checkWithAllTools(dir / "copy.zip", 1, {want[1]});
}

TEST(zipLong, moreThan65535Members) {
  if (!longTests()) GTEST_SKIP() << "set SWAPFORGE_LONG_TESTS=1";
  sf::test::tempDir dir;
  auto path = dir / "many.zip";
  // The classic end record counts members in 16 bits. Cut to that width, 70000 would become 4464,
  // so the full count needs the zip64 record.
  const std::size_t count = 70000;
  auto name = [](std::size_t i) { return "f/" + std::to_string(i) + ".txt"; };
  {
    auto zw = writer::create(path);
    ASSERT_TRUE(zw);
    for (std::size_t i = 0; i < count; ++i)
      ASSERT_TRUE(zw->add(name(i), std::to_string(i), {.method = i % 2 ? compression::stored : compression::deflate}));
    ASSERT_TRUE(zw->finish());
    ASSERT_TRUE(zw->close());
  }
  auto zr = reader::open(path);
  ASSERT_TRUE(zr) << zr.error().message;
  ASSERT_EQ(zr->entries().size(), count);
  // Samples the first and last members and those on either side of the 16-bit limit, where a
  // wrapped index would return another member's text. Each member holds its own number, so a
  // mix-up shows at once.
  for (std::size_t i : {std::size_t{0}, std::size_t{65534}, std::size_t{65535}, std::size_t{65536}, count - 1})
    EXPECT_EQ(test::readMember(*zr, name(i)), std::to_string(i));
  // The last member is "f/69999.txt" and holds the five characters "69999". The count covers the
  // rest, and Python's testzip still checks each CRC.
  checkWithAllTools(path, count, {{name(count - 1), 5, test::crcOf(std::to_string(count - 1))}});
}

}  // namespace
}  // namespace sf::zip
