/*
 * Exercises creating, listing, replacing, reading and removing files on the real file system. The
 * tests that touch the disk each work in their own temporary folder, so they share no state. Calls
 * return a result that tests false on failure and carries a message, which is why a result is
 * asserted before its value is used.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/paths.h"
#include "support/temp.h"

namespace sf::platform {
namespace {

TEST(files, chineseNamesSurviveCreateListRenameRead) {
  test::tempDir tmp;
  auto dir = tmp / "切片 文件夹";
  ASSERT_TRUE(makeDirs(dir / toPath("子 目录")));
  ASSERT_TRUE(makeDirs(dir)) << "an existing folder is not a failure";

  auto name = dir / toPath("切片 测试.3mf");
  {
    // The handle lives only in this block and is closed explicitly, so a failing close is noticed
    // and the file is no longer open when it is reopened and renamed below.
    auto f = file::open(name, openMode::createExclusive);
    ASSERT_TRUE(f) << f.error().message;
    ASSERT_TRUE(f->write("盘 1"));
    ASSERT_TRUE(f->sync());
    ASSERT_TRUE(f->close());
  }
  auto again = file::open(name, openMode::createExclusive);
  EXPECT_FALSE(again) << "exclusive creation refuses an existing file";

  auto list = listDir(dir);
  ASSERT_TRUE(list);
  std::vector<std::string> names;
  // Folders get a trailing slash so that one comparison checks both name and kind; sorting makes
  // it independent of the listing order.
  for (auto& e : *list) names.push_back(e.name + (e.isDir ? "/" : ""));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"切片 测试.3mf", "子 目录/"}));

  auto renamed = dir / toPath("换盘 成品.gcode.3mf");
  ASSERT_TRUE(replaceFile(name, renamed));
  EXPECT_FALSE(pathExists(name));
  auto bytes = readFile(renamed, 100);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, "盘 1");
  EXPECT_EQ(fromPath(renamed.filename()), "换盘 成品.gcode.3mf");
}

TEST(files, atomicReplaceWhileAReaderHasTheFileOpen) {
  test::tempDir tmp;
  auto target = tmp / "state.json";
  ASSERT_TRUE(writeFileAtomic(target, "old"));
  auto reader = file::open(target, openMode::read);
  ASSERT_TRUE(reader);

  auto r = writeFileAtomic(target, "new contents");
  ASSERT_TRUE(r) << r.error().message;

  // The open reader still sees the file it opened; a new open sees the replacement.
  char buf[16] = {};
  // The handle was opened before the replacement, so its first read starts at the beginning of the
  // old contents.
  auto n = reader->read(buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "old");
  EXPECT_EQ(*readFile(target, 100), "new contents");

  // Once the reader is gone nothing but the target is left (on Windows an old copy moved aside for the
  // reader lingers until then).
  ASSERT_TRUE(reader->close());
  auto list = listDir(tmp.path());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 1u) << "no temporary file is left beside the target";
}

TEST(files, positionedReadsAndWritesKeepTheFilePosition) {
  test::tempDir tmp;
  auto f = file::open(tmp / "a.bin", openMode::truncate);
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->write("0123456789"));
  // The sequential write left the position at 10. Writing at offset 2 turns the contents into
  // 01ab456789 and must not move that position.
  ASSERT_TRUE(f->writeAt(2, "ab"));
  EXPECT_EQ(*f->tell(), 10u);
  char buf[4] = {};
  auto n = f->readAt(1, buf, 4);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "1ab4");
  n = f->readAt(8, buf, 4);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "89") << "a read past the end stops at the end";
  // Appends only because the position is still 10 after the positioned calls: X lands at offset 10
  // and the size becomes 11. Had one of them moved it, X would overwrite earlier bytes.
  ASSERT_TRUE(f->write("X"));
  EXPECT_EQ(*f->size(), 11u);
  ASSERT_TRUE(f->close());
  EXPECT_EQ(test::readAll(tmp / "a.bin"), "01ab456789X");
}

TEST(files, boundedReadAndMissingFiles) {
  test::tempDir tmp;
  // The limit is inclusive: 101 bytes are refused with a limit of 100 and accepted with 101.
  test::writeAll(tmp / "big", std::string(101, 'x'));
  auto r = readFile(tmp / "big", 100);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "文件超过支持的容量");
  EXPECT_TRUE(readFile(tmp / "big", 101));

  auto missing = file::open(tmp / "nothing", openMode::read);
  ASSERT_FALSE(missing);
  EXPECT_FALSE(missing.error().message.empty());
  EXPECT_TRUE(removeFile(tmp / "nothing")) << "removing a missing file is fine";
  EXPECT_TRUE(removeAll(tmp / "no folder"));
}

TEST(files, tempNamesAreDistinct) {
  auto a = tempName(".swapforge-", ".tmp");
  auto b = tempName(".swapforge-", ".tmp");
  EXPECT_NE(a, b);
  // 11 characters of prefix, 16 generated ones and 4 of suffix give 31.
  EXPECT_EQ(a.size(), std::string(".swapforge-").size() + 16 + 4);
  EXPECT_TRUE(a.starts_with(".swapforge-") && a.ends_with(".tmp"));
}

}  // namespace
}  // namespace sf::platform
