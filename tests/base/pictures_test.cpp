// The embedded pictures, icon and colour table: present, decodable and shaped as the pages and the shell
// expect them.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "base/assets.h"
#include "base/image.h"

namespace sf::base {
namespace {

constexpr std::string_view kPngSignature{"\x89PNG\r\n\x1a\n", 8};

const char* const kPrinterPictures[] = {
    "assets/monitor-a1.png",  "assets/monitor-a1mini.png", "assets/monitor-a2l.png", "assets/monitor-h2.png",
    "assets/monitor-h3c.png", "assets/monitor-p1.png",     "assets/monitor-p2s.png", "assets/monitor-p3c.png",
    "assets/monitor-x1.png",  "assets/monitor-x2d.png",
};

using decoded = image;

// A failed decode gives a default image, so callers check that rgba is not empty before they read
// pixels with alphaAt.
decoded decode(std::string_view bytes) {
  auto img = decodeImage(bytes);
  return img ? std::move(*img) : decoded{};
}

// Pixels are four bytes each, row by row, with alpha last. In a 96 x 96 picture the last pixel has
// index 95 * 96 + 95 = 9215, so its alpha is byte 36863 of 36864. There is no range check: x and y
// must lie inside the picture.
std::uint8_t alphaAt(const decoded& d, int x, int y) {
  return static_cast<std::uint8_t>(d.rgba[(static_cast<std::size_t>(y) * d.width + x) * 4 + 3]);
}

// Reads four bytes with the lowest first by starting at the highest, so 28 00 00 00 in hex gives
// 40. The cast to an unsigned byte keeps values from 0x80 up from turning negative and filling the
// upper bits. The caller makes sure that at + 3 is inside s.
std::uint32_t le32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(s[at + i]);
  return v;
}

// The same byte order for two bytes: 20 00 in hex gives 32.
std::uint16_t le16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(s[at]) | (static_cast<std::uint8_t>(s[at + 1]) << 8));
}

TEST(pictures, everyPictureIsAnEmbeddedPngOfItsSize) {
  struct row {
    const char* name;
    int size;
  };
  std::vector<row> rows = {{"assets/logo.png", 96}, {"assets/monitor-logo.png", 64}};
  for (const char* p : kPrinterPictures) rows.push_back({p, 240});

  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto bytes = asset(r.name);
    ASSERT_TRUE(bytes) << "not embedded";
    // Stops here on a short file, before its content is compared or decoded.
    ASSERT_GE(bytes->size(), kPngSignature.size());
    EXPECT_EQ(bytes->substr(0, 8), kPngSignature);
    EXPECT_LT(bytes->size(), 16u * 1024) << "pictures stay small";

    auto d = decode(*bytes);
    // Has to be an ASSERT, because the alpha checks below would index into an empty buffer.
    ASSERT_FALSE(d.rgba.empty()) << "does not decode";
    EXPECT_EQ(d.width, r.size);
    EXPECT_EQ(d.height, r.size);
    // Transparent corners: the shell flattens pictures against its own background colour.
    EXPECT_EQ(alphaAt(d, 0, 0), 0);
    EXPECT_EQ(alphaAt(d, d.width - 1, d.height - 1), 0);
    // And something is drawn (an open-frame printer is mostly air).
    int solid = 0;
    for (int y = 0; y < d.height; ++y)
      for (int x = 0; x < d.width; ++x) solid += alphaAt(d, x, y) == 255;
    // More than an eighth of the pixels must be fully opaque: over 1152 for the 96-pixel logo and
    // over 7200 for a 240-pixel printer.
    EXPECT_GT(solid, d.width * d.height / 8);
  }
}

TEST(pictures, printerModelsLookDifferent) {
  for (std::size_t i = 0; i < std::size(kPrinterPictures); ++i) {
    // Starting at i + 1 compares each pair once and no picture with itself.
    for (std::size_t j = i + 1; j < std::size(kPrinterPictures); ++j) {
      // Compares decoded pixels, not file bytes, so the same drawing saved with other PNG settings
      // would still count as a duplicate. Two pictures that both fail to decode are equal too, and
      // fail the test.
      EXPECT_NE(decode(*asset(kPrinterPictures[i])).rgba, decode(*asset(kPrinterPictures[j])).rgba)
          << kPrinterPictures[i] << " and " << kPrinterPictures[j];
    }
  }
}

TEST(pictures, appIconHoldsTheFourWindowsSizes) {
  auto ico = asset("assets/app.ico");
  ASSERT_TRUE(ico);
  // A 6-byte header and four 16-byte directory entries make 70 bytes, which covers the fixed reads
  // below.
  ASSERT_GE(ico->size(), 6u + 4 * 16);
  EXPECT_EQ(le16(*ico, 0), 0);  // reserved
  EXPECT_EQ(le16(*ico, 2), 1);  // icon, not cursor
  // The loop reads exactly four entries, so another count must end the test here.
  ASSERT_EQ(le16(*ico, 4), 4);

  const int sizes[] = {16, 32, 48, 256};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(sizes[i]);
    // The entries start at bytes 6, 22, 38 and 54.
    std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
    int dim = static_cast<std::uint8_t>((*ico)[entry]);
    // The width is a single byte, which cannot hold 256; the format writes 0 for it.
    EXPECT_EQ(dim == 0 ? 256 : dim, sizes[i]);
    EXPECT_EQ(le16(*ico, entry + 6), 32);  // bits per pixel
    std::uint32_t length = le32(*ico, entry + 8);
    std::uint32_t offset = le32(*ico, entry + 12);
    // One operand is widened before the addition, so with a 64-bit size_t two large 32-bit values
    // cannot wrap around and pass the check.
    ASSERT_LE(std::size_t{offset} + length, ico->size());
    auto image = ico->substr(offset, length);
    // An entry may hold a whole PNG or a classic bitmap, so the first bytes decide which checks
    // apply.
    if (image.substr(0, 8) == kPngSignature) {
      auto d = decode(image);
      EXPECT_EQ(d.width, sizes[i]);
      EXPECT_EQ(d.height, sizes[i]);
    } else {
      // Classic entry: BITMAPINFOHEADER with the doubled height, 32-bit colour and the AND mask after it.
      ASSERT_GE(image.size(), 40u);
      EXPECT_EQ(le32(image, 0), 40u);
      EXPECT_EQ(le32(image, 4), static_cast<std::uint32_t>(sizes[i]));
      EXPECT_EQ(le32(image, 8), static_cast<std::uint32_t>(2 * sizes[i]));
      // The mask has one bit per pixel, and its rows are padded to 32 bits: 16 pixels take 4
      // bytes, 48 pixels take 8.
      std::size_t maskStride = (static_cast<std::size_t>(sizes[i]) + 31) / 32 * 4;
      // Header, colour and mask must fill the entry exactly. For 16 pixels that is 40 + 1024 + 64
      // = 1128 bytes.
      EXPECT_EQ(image.size(), 40 + static_cast<std::size_t>(sizes[i]) * sizes[i] * 4 + maskStride * sizes[i]);
    }
  }
}

TEST(pictures, colourTableHasTheFortyTwoBuiltInRowsInOrder) {
  const char* const ids[] = {
      "black",       "charcoal",     "blue-black", "white",   "ivory",       "cream",        "light-gray",
      "gray",        "dark-gray",    "light-red",  "red",     "dark-red",    "light-orange", "orange",
      "dark-orange", "light-yellow", "lemon",      "mustard", "light-green", "dark-green",   "water-green",
      "aqua",        "cyan",         "teal",       "sky",     "blue",        "navy",         "lavender",
      "violet",      "grape",        "pink",       "coral",   "rose",        "tan",          "brown",
      "coffee",      "linen",        "khaki",      "sand",    "silver",      "gold",         "copper",
  };
  auto text = asset("assets/colors.json");
  ASSERT_TRUE(text);
  // With exceptions turned off, broken JSON comes back as a discarded value, which the next check
  // turns into a plain test failure.
  auto table = nlohmann::json::parse(*text, nullptr, false);
  ASSERT_FALSE(table.is_discarded());
  ASSERT_TRUE(table.is_array());
  // Must hold before the loop, which uses the same index for the table and for ids.
  ASSERT_EQ(table.size(), std::size(ids));

  const std::regex hex{"[0-9A-F]{6}"};
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& row = table[i];
    SCOPED_TRACE(ids[i]);
    ASSERT_TRUE(row.is_object());
    // The four keys are id, family, name and hex, so an extra key fails as well as a missing one.
    EXPECT_EQ(row.size(), 4u);
    EXPECT_EQ(row.value("id", ""), ids[i]);
    EXPECT_FALSE(row.value("family", "").empty());
    EXPECT_FALSE(row.value("name", "").empty());
    // regex_match needs the whole text to fit: six upper-case digits without a leading #. A
    // missing key yields the empty default and fails.
    EXPECT_TRUE(std::regex_match(row.value("hex", ""), hex)) << row.value("hex", "");
  }
  // Spot checks on text and values, both ends of the table and a family with a long name.
  EXPECT_EQ(table[0].value("hex", ""), "181818");
  EXPECT_EQ(table[19].value("name", ""), "深绿");
  EXPECT_EQ(table[19].value("hex", ""), "146B4A");
  EXPECT_EQ(table[36].value("family", ""), "米色与卡其");
  EXPECT_EQ(table[41].value("hex", ""), "B77960");
}

TEST(pictures, styleSheetCoversTheMarkupClasses) {
  auto css = asset("assets/style.css");
  ASSERT_TRUE(css);
  for (const char* cls : {".side", ".main", ".brand", ".sheet", ".nav", ".foot", ".active", ".note", ".box", ".bar",
                          ".dialog", ".minor", ".preview", ".palette", ".plate-strip"}) {
    // A plain text search: it shows that the name occurs somewhere in the sheet, not that a rule
    // of its own exists.
    EXPECT_NE(css->find(cls), std::string_view::npos) << cls;
  }
  EXPECT_NE(css->find("\"Microsoft YaHei\""), std::string_view::npos);
  EXPECT_EQ(css->find("url("), std::string_view::npos) << "no external resources";
  EXPECT_EQ(css->find("@import"), std::string_view::npos);
}

}  // namespace
}  // namespace sf::base
