// The two-thread chunk deflater: pieces cut at chunk boundaries, each chunk its own stream, concatenated
// into a raw member that our reader (CRC and size checked), Python and the zip tools read back.
#include "zip/chunk_deflater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>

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
  for (auto [threads, with] : {std::pair{0, engine::zlib}, std::pair{2, engine::zlib}, std::pair{0, engine::isal},
                               std::pair{2, engine::isal}}) {
    if (!engineBuilt(with)) continue;
    auto d = chunkDeflater::create(kFastest, chunk, threads, with).value();
    for (const auto& s : shapes) {
      SCOPED_TRACE(std::string(engineName(with)) + ", threads " + std::to_string(threads) + ", length " +
                   std::to_string(s.length) + ", step " + std::to_string(s.step));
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
  std::string text = zip::test::gcodeText(60000, 9);
  ASSERT_GT(text.size(), chunkDeflater::kChunk + 1);
  for (engine with : test::builtEngines()) {
    auto d = chunkDeflater::create(kFastest, chunkDeflater::kChunk, chunkDeflater::kThreads, with).value();
    for (std::size_t length : {chunkDeflater::kChunk, chunkDeflater::kChunk + 1}) {
      const std::string_view piece = std::string_view(text).substr(0, length);
      auto p = run(d, piece).value();
      EXPECT_EQ(roundTrip(dir / "one.zip", {p, p}), std::string(piece) + std::string(piece))
          << engineName(with) << " " << length;
    }
  }
}

// What one engine wrote the other reads, and pieces of both engines make one member. Random bytes do not
// compress: each chunk must still fit the room reserved for it.
TEST(chunkDeflater, bothEnginesReadBackTheSameAndMix) {
  if (!engineBuilt(engine::isal)) GTEST_SKIP() << "built without ISA-L";
  sf::test::tempDir dir;
  constexpr std::size_t chunk = 64 * 1024;
  const std::string text = zip::test::gcodeText(20000, 4);
  std::string noise(3 * chunk + 5, '\0');
  std::mt19937 rng(7);
  for (char& c : noise) c = static_cast<char>(rng());
  auto z = chunkDeflater::create(kFastest, chunk, 2, engine::zlib).value();
  auto i = chunkDeflater::create(kFastest, chunk, 2, engine::isal).value();
  for (const std::string* t : std::array<const std::string*, 2>{&text, &noise}) {
    auto pz = run(z, *t).value();
    auto pi = run(i, *t).value();
    EXPECT_EQ(pz.crc, pi.crc);
    EXPECT_EQ(pz.size, pi.size);
    for (engine reading : test::builtEngines()) {
      test::activeEngineScope scope(reading);
      EXPECT_TRUE(roundTrip(dir / "mix.zip", {pi, pz, pi}) == *t + *t + *t) << engineName(reading);
    }
  }
  // The G-code comes out of ISA-L's fastest level no more than a few per cent larger than zlib's.
  auto pz = run(z, text).value();
  auto pi = run(i, text).value();
  EXPECT_LT(pi.bytes.size(), pz.bytes.size() * 110 / 100) << pz.bytes.size() << " " << pi.bytes.size();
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
