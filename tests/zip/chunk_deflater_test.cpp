// The two-thread chunk deflater: pieces cut at chunk boundaries, each chunk its own stream, concatenated
// into a raw member that our reader (CRC and size checked), Python and the zip tools read back.
#include "zip/chunk_deflater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/temp.h"
#include "zip/helpers.h"

namespace sf::zip {
namespace {

struct deflated {
  std::string bytes;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

// Feeds `text` in reads of at most `step` bytes (short reads end chunks early).
Result<deflated> run(chunkDeflater& d, std::string_view text, std::size_t step = SIZE_MAX) {
  deflated p;
  std::size_t at = 0;
  auto in = [&](std::span<char> buf) -> Result<std::size_t> {
    std::size_t n = std::min({buf.size(), step, text.size() - at});
    std::memcpy(buf.data(), text.data() + at, n);
    at += n;
    return n;
  };
  auto out = [&](std::string_view c) -> Result<void> {
    p.bytes.append(c);
    return {};
  };
  TRY(d.deflate(in, out));
  p.crc = d.crc();
  p.size = d.size();
  EXPECT_EQ(d.compressedSize(), p.bytes.size());
  return p;
}

// Writes the pieces as one raw member and reads it back.
std::string roundTrip(const std::filesystem::path& path, const std::vector<deflated>& pieces) {
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  {
    auto zw = zip::writer::create(path).value();
    EXPECT_TRUE(zw.beginRaw("Metadata/plate_1.gcode"));
    for (const auto& p : pieces) {
      EXPECT_TRUE(zw.writeRaw(p.bytes));
      crc = zip::crc32Combine(crc, p.crc, p.size);
      size += p.size;
    }
    EXPECT_TRUE(zw.endRaw(crc, size));
    EXPECT_TRUE(zw.finish());
    EXPECT_TRUE(zw.close());
  }
  auto r = zip::reader::open(path).value();
  return zip::test::readMember(r, "Metadata/plate_1.gcode");
}

TEST(chunkDeflater, piecesOfEveryLengthAroundTheChunkSize) {
  sf::test::tempDir dir;
  constexpr std::size_t chunk = 4096;
  const std::string text = zip::test::gcodeText(4000, 3);
  ASSERT_GT(text.size(), 9 * chunk);
  struct shape {
    std::size_t length;
    std::size_t step;  // largest read
  } shapes[] = {
      {0, SIZE_MAX},
      {1, SIZE_MAX},
      {chunk - 1, SIZE_MAX},
      {chunk, SIZE_MAX},
      {chunk + 1, SIZE_MAX},
      {4 * chunk, SIZE_MAX},
      {9 * chunk + 7, SIZE_MAX},
      {9 * chunk + 7, 1000},
      {3 * chunk, chunk / 2 + 1},
  };
  for (std::size_t threads : {0, 2}) {
    auto d = chunkDeflater::create(kFastest, chunk, threads).value();
    for (const auto& s : shapes) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", length " + std::to_string(s.length) + ", step " +
                   std::to_string(s.step));
      const std::string_view piece = std::string_view(text).substr(0, s.length);
      auto p = run(d, piece, s.step).value();
      EXPECT_EQ(p.size, piece.size());
      EXPECT_EQ(p.crc, zip::test::crcOf(piece));
      if (piece.empty()) {
        EXPECT_TRUE(p.bytes.empty());
      }
      // Repeated and followed by another piece: no chunk may refer back across a boundary.
      auto tail = run(d, "\nG28\n").value();
      EXPECT_EQ(roundTrip(dir / "out.zip", {p, tail, p}), std::string(piece) + "\nG28\n" + std::string(piece));
    }
  }
}

TEST(chunkDeflater, exactlyOneFullChunkAndOneByteMore) {
  sf::test::tempDir dir;
  auto d = chunkDeflater::create().value();
  std::string text = zip::test::gcodeText(60000, 9);
  ASSERT_GT(text.size(), chunkDeflater::kChunk + 1);
  for (std::size_t length : {chunkDeflater::kChunk, chunkDeflater::kChunk + 1}) {
    const std::string_view piece = std::string_view(text).substr(0, length);
    auto p = run(d, piece).value();
    EXPECT_EQ(roundTrip(dir / "one.zip", {p, p}), std::string(piece) + std::string(piece)) << length;
  }
}

TEST(chunkDeflater, failuresAreReturnedAndLeaveItUsable) {
  sf::test::tempDir dir;
  constexpr std::size_t chunk = 1024;
  const std::string text = zip::test::gcodeText(2000, 1);
  auto d = chunkDeflater::create(kFastest, chunk).value();

  // Input failing after several chunks are with the workers.
  std::size_t calls = 0;
  auto failingIn = [&](std::span<char> buf) -> Result<std::size_t> {
    if (++calls == 7) return fail("读不到了");
    std::memset(buf.data(), 'x', buf.size());
    return buf.size();
  };
  auto discard = [](std::string_view) -> Result<void> { return {}; };
  auto r = d.deflate(failingIn, discard);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "读不到了");

  // Output refusing the second chunk.
  std::size_t at = 0, outs = 0;
  auto in = [&](std::span<char> buf) -> Result<std::size_t> {
    std::size_t n = std::min(buf.size(), text.size() - at);
    std::memcpy(buf.data(), text.data() + at, n);
    at += n;
    return n;
  };
  auto refusing = [&](std::string_view) -> Result<void> {
    if (++outs == 2) return fail("磁盘已满");
    return {};
  };
  r = d.deflate(in, refusing);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "磁盘已满");

  // The next piece comes out whole.
  auto p = run(d, text).value();
  EXPECT_EQ(roundTrip(dir / "after.zip", {p}), text);
}

}  // namespace
}  // namespace sf::zip
