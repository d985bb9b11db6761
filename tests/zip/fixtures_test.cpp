// Archives written by Python's zipfile (scripts/make-zip-fixtures.py) read by our reader, and the fuzzer's
// regression inputs replayed.
#include <gtest/gtest.h>

#include "support/temp.h"
#include "zip/helpers.h"

namespace sf::zip {
namespace {

using test::readMember;

std::filesystem::path fixture(std::string_view name) {
  return sf::test::dataDir() / "zip" / platform::toPath(name);
}

std::string plateGcode() {
  // The same text the fixture script writes.
  std::string s;
  for (int i = 0; i < 200; ++i)
    s += "G1 X" + std::to_string(i) + " Y" + std::to_string(i * 2) + " E0.0" + std::to_string(i % 10) + "\n";
  return s;
}

TEST(zipFixtures, storedWithFolder) {
  auto zr = reader::open(fixture("py-stored.zip"));
  ASSERT_TRUE(zr) << zr.error().message;
  ASSERT_EQ(zr->entries().size(), 3u);
  EXPECT_EQ(zr->entries()[1].name, "dir/");
  EXPECT_TRUE(zr->entries()[1].isDir);
  EXPECT_EQ(readMember(*zr, "a.txt"), "hello zip\n");
  EXPECT_EQ(readMember(*zr, "dir/b.txt"), "second member\n");
  EXPECT_EQ(readMember(*zr, "dir/"), "");
}

TEST(zipFixtures, deflatedChineseEmptyAndComment) {
  auto zr = reader::open(fixture("py-deflate.zip"));
  ASSERT_TRUE(zr) << zr.error().message;
  ASSERT_EQ(zr->entries().size(), 3u);
  EXPECT_EQ(zr->entries()[0].method, 8);
  EXPECT_EQ(readMember(*zr, "Metadata/plate_1.gcode"), plateGcode());
  EXPECT_EQ(readMember(*zr, "切片 测试.gcode"), "; 中文注释\nG28\n");
  EXPECT_EQ(readMember(*zr, "empty.txt"), "");
}

// Member sizes only in the central directory (data descriptor), zip64 extra fields in the local header,
// and a fully zip64 archive (sizes, offset and end records).
TEST(zipFixtures, descriptorsAndZip64) {
  struct fx {
    const char* file;
    const char* member;
  };
  for (auto [file, member] : {fx{"py-descriptor.zip", "stream.gcode"}, fx{"py-zip64-local.zip", "big.gcode"},
                              fx{"py-zip64.zip", "Metadata/plate_1.gcode"}}) {
    SCOPED_TRACE(file);
    auto zr = reader::open(fixture(file));
    ASSERT_TRUE(zr) << zr.error().message;
    ASSERT_EQ(zr->entries().size(), 1u);
    const entry& e = zr->entries()[0];
    EXPECT_EQ(e.name, member);
    EXPECT_EQ(e.size, plateGcode().size());
    EXPECT_EQ(e.localHeaderOffset, 0u);
    EXPECT_EQ(readMember(*zr, member), plateGcode());
    EXPECT_EQ(zr->readAll(e, e.size), plateGcode());
  }
}

// Members of foreign archives (data descriptors, zip64 local fields) copied in stored form read back the same.
TEST(zipFixtures, rawCopiesOfForeignMembers) {
  sf::test::tempDir dir;
  std::vector<std::pair<std::string, std::string>> want;
  {
    auto zw = writer::create(dir / "out.zip");
    ASSERT_TRUE(zw);
    for (const char* file :
         {"py-stored.zip", "py-deflate.zip", "py-descriptor.zip", "py-zip64-local.zip", "py-zip64.zip"}) {
      auto zr = reader::open(fixture(file));
      ASSERT_TRUE(zr) << zr.error().message;
      for (const auto& e : zr->entries()) {
        std::string name = std::string(file) + "/" + e.name;
        ASSERT_TRUE(zw->copyRaw(*zr, e, name)) << name;
        want.emplace_back(name, readMember(*zr, e.name));
      }
    }
    ASSERT_TRUE(zw->finish());
    ASSERT_TRUE(zw->close());
  }
  auto out = reader::open(dir / "out.zip");
  ASSERT_TRUE(out) << out.error().message;
  ASSERT_EQ(out->entries().size(), want.size());
  for (const auto& [name, bytes] : want) EXPECT_EQ(readMember(*out, name), bytes) << name;
}

// Every input the fuzzer ever crashed on: listing and reading all of it must end in values, not crashes.
TEST(zipFixtures, fuzzRegressionsReplay) {
  auto folder = sf::test::dataDir() / "zip" / "regress";
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) GTEST_SKIP() << "no regression inputs";
  int files = 0;
  for (const auto& f : std::filesystem::directory_iterator(folder)) {
    ++files;
    auto zr = reader::open(f.path());
    if (!zr) {
      EXPECT_FALSE(zr.error().message.empty());
      continue;
    }
    zr->duplicates();
    for (const auto& e : zr->entries()) {
      for (bool raw : {false, true}) {
        auto m = raw ? zr->openRaw(e) : zr->open(e);
        if (!m) {
          EXPECT_FALSE(m.error().message.empty());
          continue;
        }
        auto all = test::drain(*m);
        if (!all) {
          EXPECT_FALSE(all.error().message.empty());
        }
      }
      (void)zr->readAll(e, 1 << 20);
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace sf::zip
