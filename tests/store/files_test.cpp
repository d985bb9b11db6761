/*
 * Tests the helpers that write, copy and hash files. Data flows from a reader, which fills a
 * buffer and returns the byte count with 0 at the end, to a writer, which takes a view and may
 * fail, so lambdas can stand in for either side. The failure cases also look at what is left
 * behind: atomic keeps the previous target, whereas writeStream removes its target, even one that
 * existed before the call.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/crypto.h"
#include "platform/paths.h"
#include "store/files.h"
#include "support/temp.h"

namespace sf::store {
namespace {

// Names in `dir` that start with ".saving-".
std::vector<std::string> leftovers(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  auto list = platform::listDir(dir);
  // EXPECT records a failure but carries on, so the result still has to be tested before it is
  // dereferenced.
  EXPECT_TRUE(list);
  if (list)
    for (auto& e : *list)
      if (e.name.rfind(".saving-", 0) == 0) out.push_back(e.name);
  return out;
}

TEST(atomicWrite, replacesAndLeavesNoTemporaryFile) {
  test::tempDir tmp;
  auto target = tmp / "状态.json";
  ASSERT_TRUE(atomic(target, "first"));
  auto r = atomic(target, "second, longer");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(test::readAll(target), "second, longer");
  EXPECT_TRUE(leftovers(tmp.path()).empty());
}

TEST(atomicWrite, failedWriteKeepsThePreviousFile) {
  test::tempDir tmp;
  auto target = tmp / "active";
  test::writeAll(target, "previous");
  // The callback fails after a successful partial write. Its error must reach the caller unchanged
  // and the half-written bytes must never replace the target.
  auto r = atomic(target, [](const writer& w) -> Result<void> {
    TRY(w("half of the new"));
    return fail("写入失败（测试）");
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "写入失败（测试）");
  EXPECT_EQ(test::readAll(target), "previous");
  EXPECT_TRUE(leftovers(tmp.path()).empty());
}

TEST(atomicWrite, failedRenameRemovesTheTemporaryFile) {
  test::tempDir tmp;
  // A non-empty folder in the way: the rename over it fails.
  auto target = tmp / "state.json";
  ASSERT_TRUE(platform::makeDirs(target / platform::toPath("inside")));
  auto r = atomic(target, "bytes");
  EXPECT_TRUE(leftovers(tmp.path()).empty());
  // POSIX refuses the rename; Windows moves the folder aside instead, so only a failure is checked.
  if (!r) {
    EXPECT_TRUE(platform::isFolder(target / platform::toPath("inside")));
  }
}

TEST(atomicWrite, missingFolderFailsCleanly) {
  test::tempDir tmp;
  // atomic does not create missing parent folders.
  EXPECT_FALSE(atomic(tmp / "no/such/state.json", "x"));
}

// A reader that hands out `size` bytes in pieces of at most `piece`.
reader patterned(std::uint64_t size, std::size_t piece) {
  // The lambda is mutable because `at` carries the position between calls. Since k never exceeds
  // size - at, the subtraction cannot wrap. With size 100 and piece 7000, a large buffer gets 100
  // bytes and the next call returns 0, the end of input.
  return [size, piece, at = std::uint64_t{0}](char* buf, std::size_t n) mutable -> Result<std::size_t> {
    auto k = static_cast<std::size_t>(std::min<std::uint64_t>({n, piece, size - at}));
    for (std::size_t i = 0; i < k; ++i) buf[i] = static_cast<char>('a' + (at + i) % 26);
    at += k;
    return k;
  };
}

// The limit is inclusive: 100 bytes pass a limit of 100 and 101 do not. Pieces of 7000 do not
// divide 200000 evenly, so the larger limits are not reached at a piece boundary.
TEST(boundedCopy, limitAndOneMore) {
  struct {
    std::uint64_t size, limit;
    bool ok;
  } cases[] = {
      {0, 0, true},           {1, 0, false},           {100, 100, true},  {101, 100, false},
      {200000, 200000, true}, {200001, 200000, false}, {5, 200000, true},
  };
  for (auto& c : cases) {
    std::string out;
    auto r = bounded(memoryWriter(out), patterned(c.size, 7000), c.limit);
    EXPECT_EQ(bool(r), c.ok) << c.size << " / " << c.limit;
    if (c.ok) {
      EXPECT_EQ(out.size(), c.size);
    } else {
      EXPECT_EQ(r.error().message, "文件超过支持的容量");
      // Overflow is noticed by taking one extra byte, and that byte is also written: size 101 with
      // limit 100 leaves 101 bytes in `out`. After a failure the caller has to discard the output.
      EXPECT_EQ(out.size(), c.limit + 1) << "never reads past limit + 1";
    }
  }
}

TEST(boundedCopy, errorsPassUnchanged) {
  std::string out;
  reader broken = [](char*, std::size_t) -> Result<std::size_t> { return fail("读取失败", 5); };
  auto r = bounded(memoryWriter(out), broken, 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "读取失败");
  EXPECT_EQ(r.error().code, 5);

  // Three bytes are far below the limit of 10, so the error can only come from the writer.
  writer full = [](std::string_view) -> Result<void> { return fail("磁盘已满"); };
  r = bounded(full, memoryReader("abc"), 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "磁盘已满");
}

// Ten bytes fit a limit of 10 and the eleventh fails the call. The output is written without
// keeping an older file, so use atomic where the previous content must survive a failure.
TEST(streamFile, writesWithinTheLimitAndRemovesOnOverflow) {
  test::tempDir tmp;
  auto path = tmp / "切片.3mf";
  auto r = writeStream(path, memoryReader("0123456789"), 10);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(test::readAll(path), "0123456789");

  auto over = tmp / "too-big.3mf";
  r = writeStream(over, memoryReader("0123456789A"), 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "文件超过支持的容量");
  EXPECT_FALSE(platform::pathExists(over));

  // Overwriting an existing file that then overflows leaves nothing behind either.
  r = writeStream(path, patterned(300000, 65536), 200000);
  ASSERT_FALSE(r);
  EXPECT_FALSE(platform::pathExists(path));
}

TEST(streamFile, copiesFromAFileAndHashesIt) {
  test::tempDir tmp;
  std::string content(150000, '\0');
  // Multiplying by 31, an odd number, runs through all 256 byte values, zero and line ends
  // included, so text-mode translation or stopping at a zero byte would change the copy.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
  auto source = tmp / "源.bin";
  test::writeAll(source, content);

  auto in = platform::file::open(source, platform::openMode::read);
  ASSERT_TRUE(in);
  auto copy = tmp / "副本.bin";
  // The limit equals the source size, so the whole file must pass without counting as an overflow.
  ASSERT_TRUE(writeStream(copy, fileReader(*in), content.size()));
  EXPECT_EQ(test::readAll(copy), content);

  auto sha = shaFile(copy);
  ASSERT_TRUE(sha) << sha.error().message;
  EXPECT_EQ(*sha, platform::sha256Hex(content));
}

TEST(streamFile, shaOfMissingFileFails) {
  test::tempDir tmp;
  EXPECT_FALSE(shaFile(tmp / "missing.3mf"));
  // An empty file is valid input and gives the hash of zero bytes, unlike the missing file above,
  // which is an error.
  test::writeAll(tmp / "empty", "");
  EXPECT_EQ(*shaFile(tmp / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace sf::store
