// Picture bytes the decoder must never see: JPEG Huffman tables that declare more symbols than a table holds
// (a fuzz find: the decoder wrote past its arrays), and PNG chunks it copies badly (an empty first IDAT).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/image.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace sf::base {
namespace {

// A 16 x 12 baseline JPEG as a common encoder writes it.
std::string smallJpeg() {
  std::string rgb;
  for (int i = 0; i < 16 * 12; ++i) rgb += {static_cast<char>(i), static_cast<char>(255 - i), '\x40'};
  std::string out;
  auto sink = [](void* ctx, void* data, int size) {
    static_cast<std::string*>(ctx)->append(static_cast<char*>(data), size);
  };
  EXPECT_TRUE(stbi_write_jpg_to_func(sink, &out, 16, 12, 3, rgb.data(), 80));
  return out;
}

// A DHT segment with one AC table whose 16 length counts add up to `symbols`.
std::string huffmanSegment(int symbols) {
  std::string counts(16, '\0');
  for (int i = 15, left = symbols; i >= 0 && left > 0; --i) {
    int here = left > 255 ? 255 : left;
    counts[i] = static_cast<char>(here);
    left -= here;
  }
  int length = 2 + 17 + symbols;
  std::string seg = {'\xFF', '\xC4', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), '\x10'};
  return seg + counts + std::string(symbols, '\x01');
}

TEST(image, jpegHuffmanTablesOverTheirSizeAreRefusedWherePlaced) {
  auto good = smallJpeg();
  ASSERT_GE(good.size(), 4u);
  ASSERT_EQ(good.substr(good.size() - 2), "\xFF\xD9");
  auto img = decodeImage(good);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 16);
  EXPECT_EQ(img->height, 12);

  auto before = good.substr(0, 2) + huffmanSegment(257) + good.substr(2);             // in the header
  auto between = good.substr(0, good.size() - 2) + huffmanSegment(400) + "\xFF\xD9";  // after the scan
  auto trailer = good + huffmanSegment(257);                                          // after the end
  auto filled = "\xFF\xFF" + before;  // fill bytes before the start marker: still a JPEG to the decoder
  for (const auto& bad : {before, between, filled}) {
    EXPECT_FALSE(imageSize(bad));
    EXPECT_FALSE(decodeImage(bad));
    EXPECT_FALSE(boundedThumbnail(bad + std::string(kThumbnailBytes, '\0')));
  }
  EXPECT_TRUE(decodeImage(trailer)) << "bytes after the end of the image are never read";
}

// An empty IDAT chunk (length 0, its CRC) put in front of the chunk at `at`.
std::string withEmptyIdat(const std::string& png, std::size_t at) {
  return png.substr(0, at) + std::string("\0\0\0\0IDAT\xAE\x42\x60\x82", 12) + png.substr(at);
}

TEST(image, emptyIdatChunksDecodeAsIfAbsent) {
  std::string rgba;
  for (int i = 0; i < 3 * 4; ++i) rgba += {static_cast<char>(i * 20), '\x10', static_cast<char>(200 - i), '\xFF'};
  int length = 0;
  unsigned char* raw = stbi_write_png_to_mem(reinterpret_cast<const unsigned char*>(rgba.data()), 12, 3, 4, 4, &length);
  ASSERT_TRUE(raw);
  std::string png(reinterpret_cast<char*>(raw), length);
  STBIW_FREE(raw);
  auto idat = png.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  std::size_t first = idat - 4, end = png.find("IEND") - 4;

  auto plain = decodeImage(png);
  ASSERT_TRUE(plain);
  EXPECT_EQ(std::string(plain->rgba.begin(), plain->rgba.end()), rgba);
  for (const auto& bytes :
       {withEmptyIdat(png, first), withEmptyIdat(png, end), withEmptyIdat(withEmptyIdat(png, end), first)}) {
    auto img = decodeImage(bytes);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->rgba, plain->rgba);
  }
  // Only empty chunks: no picture, as for a PNG without IDAT.
  auto none = png.substr(0, first) + std::string("\0\0\0\0IDAT\xAE\x42\x60\x82", 12) + png.substr(end);
  EXPECT_FALSE(decodeImage(none));
}

}  // namespace
}  // namespace sf::base
