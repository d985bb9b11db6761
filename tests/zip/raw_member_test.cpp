// Members assembled from separately deflated pieces: repeated and reordered pieces, each ended by a full
// flush, closed by the writer's final block. Read back by our reader and by the other tools when present.
#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/process.h"
#include "support/temp.h"
#include "zip/helpers.h"

namespace sf::zip {
namespace {

using platform::fromPath;

struct deflated {
  std::string bytes;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
};

deflated deflatePiece(pieceDeflater& d, std::string_view text, std::size_t chunk = 7000) {
  deflated p;
  auto collect = [&p](std::string_view c) -> Result<void> {
    p.bytes.append(c);
    return {};
  };
  EXPECT_TRUE(d.begin(collect));
  for (std::size_t at = 0; at < text.size(); at += chunk) EXPECT_TRUE(d.write(text.substr(at, chunk)));
  EXPECT_TRUE(d.end());
  p.crc = d.crc();
  p.size = d.size();
  EXPECT_EQ(d.compressedSize(), p.bytes.size());
  return p;
}

TEST(zipRawMember, concatenatedPiecesReadBackEverywhere) {
  sf::test::tempDir dir;
  for (engine with : test::builtEngines()) {
    SCOPED_TRACE(std::string(engineName(with)));
    auto d = pieceDeflater::create(kFastest, with).value();
    // Pieces larger than the deflater's output buffer, a tiny one, and text that repeats across pieces (no
    // back-reference may cross a piece boundary).
    const std::string a = test::gcodeText(60000, 1), b = "\n", c = test::gcodeText(30000, 5) + a.substr(0, 9000);
    deflated pa = deflatePiece(d, a), pb = deflatePiece(d, b), pc = deflatePiece(d, c);
    EXPECT_EQ(pa.crc, test::crcOf(a));

    const std::vector<const deflated*> order{&pa, &pb, &pc, &pb, &pa, &pa, &pc};
    const std::vector<const std::string*> texts{&a, &b, &c, &b, &a, &a, &c};
    std::string expected;
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
      expected += *texts[i];
      crc = crc32Combine(crc, order[i]->crc, order[i]->size);
    }
    ASSERT_EQ(crc, test::crcOf(expected));

    auto path = dir / "pieces.zip";
    {
      auto zw = writer::create(path).value();
      ASSERT_TRUE(zw.beginRaw("Metadata/plate_1.gcode"));
      EXPECT_FALSE(zw.write("not in a raw member"));  // the caller owns the compressed stream
      for (const auto* p : order) ASSERT_TRUE(zw.writeRaw(p->bytes));
      ASSERT_TRUE(zw.endRaw(crc, expected.size()));
      EXPECT_FALSE(zw.writeRaw("x"));
      ASSERT_TRUE(zw.beginRaw("empty"));  // only the final block
      ASSERT_TRUE(zw.endRaw(0, 0));
      ASSERT_TRUE(zw.add("after.txt", "hello"));
      ASSERT_TRUE(zw.finish());
      ASSERT_TRUE(zw.close());
    }
    auto r = reader::open(path).value();
    EXPECT_EQ(test::readMember(r, "Metadata/plate_1.gcode", 4096), expected);  // reader checks CRC and size
    EXPECT_EQ(test::readMember(r, "empty"), "");
    EXPECT_EQ(test::readMember(r, "after.txt"), "hello");
    EXPECT_EQ(r.find("Metadata/plate_1.gcode")->compressedSize, test::readRaw(r, "Metadata/plate_1.gcode").size());

    const std::string script =
        "import sys, zipfile, zlib\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
        "g = z.read('Metadata/plate_1.gcode')\nassert len(g) == int(sys.argv[2])\n"
        "assert zlib.crc32(g) == int(sys.argv[3])\n";
    struct toolRun {
      const char* name;
      std::vector<std::string> args;
    } runs[] = {
        {"python3", {"-c", script, fromPath(path), std::to_string(expected.size()), std::to_string(crc)}},
        {"unzip", {"-tqq", fromPath(path)}},
        {"7z", {"t", "-bso0", "-bsp0", fromPath(path)}},
    };
    for (const auto& t : runs) {
      auto program = test::findTool(t.name);
      if (program.empty()) continue;
      EXPECT_EQ(platform::runAndWait(program, t.args).value_or(-1), 0) << t.name << " rejected the archive";
    }
  }
}

TEST(zipRawMember, crcCombineBeyondThirtyTwoBits) {
  const std::uint32_t a = test::crcOf("first"), b = 0x1234abcd;
  // Against zlib directly where its offsets are 64-bit; everywhere, splitting the length changes nothing.
  if constexpr (sizeof(z_off_t) >= 8) {
    for (std::uint64_t len : {std::uint64_t{0}, std::uint64_t{1} << 30, (std::uint64_t{5} << 30) + 17})
      EXPECT_EQ(crc32Combine(a, b, len), crc32_combine(a, b, static_cast<z_off_t>(len))) << len;
  }
  const std::uint64_t big = (std::uint64_t{9} << 30) + 3;
  EXPECT_EQ(crc32Combine(crc32Combine(a, 0, big - 1000), b, 1000), crc32Combine(a, b, big));
  EXPECT_EQ(crc32Combine(a, test::crcOf("second"), 6), test::crcOf("firstsecond"));
}

}  // namespace
}  // namespace sf::zip
