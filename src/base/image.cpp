#include "base/image.h"

#include <cstdint>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#include <algorithm>

namespace sf::base {

namespace {

bool fitsInt(std::string_view bytes) {
  return bytes.size() <= static_cast<std::size_t>(INT32_MAX);
}

// The decoder trusts a JPEG Huffman table's symbol count: a table whose 16 length counts add up to more than
// 256 symbols is written past the decoder's arrays. This walks the marker segments the way the decoder
// does (length-bearing segments skipped whole, scan data until the next marker, the end at EOI) and says
// whether every such table keeps to 256. Bytes that are no JPEG pass; the decoder refuses them itself.
bool jpegTablesFit(std::string_view bytes) {
  auto byte = [&](std::size_t i) -> unsigned { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
  if (byte(0) != 0xFF) return true;  // the decoder takes a JPEG for one only from a marker on (fill bytes allowed)
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (byte(i) != 0xFF) {  // scan data or junk between segments
      ++i;
      continue;
    }
    while (i < bytes.size() && byte(i) == 0xFF) ++i;  // fill bytes
    if (i >= bytes.size()) break;
    unsigned marker = byte(i++);
    if (marker == 0xD9) break;  // end of image: nothing after it is read
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
    std::size_t length = byte(i) << 8 | byte(i + 1);
    if (length < 2) break;  // the decoder stops here
    if (marker == 0xC4) {
      // Tables follow one another for the segment's length; like the decoder, the last may run past it.
      std::size_t at = i + 2;
      for (long left = static_cast<long>(length) - 2; left > 0 && at < bytes.size();) {
        unsigned symbols = 0;
        for (std::size_t k = 1; k <= 16; ++k) symbols += byte(at + k);
        if (symbols > 256) return false;
        at += 17 + symbols;
        left -= 17 + static_cast<long>(symbols);
      }
    }
    i += length;
  }
  return true;
}

// The decoder copies each IDAT chunk into its buffer before that buffer exists when the first chunk is empty
// (a copy of no bytes to a null pointer: undefined, and a fuzz find). An empty IDAT carries nothing, so a PNG
// that has one is decoded from a copy without it; any other bytes are left as they are (nullopt).
std::optional<std::string> withoutEmptyIdat(std::string_view bytes) {
  static constexpr std::string_view signature{"\x89PNG\r\n\x1a\n", 8};
  if (bytes.substr(0, 8) != signature) return std::nullopt;
  auto be32 = [&](std::size_t i) {
    return std::uint32_t(static_cast<unsigned char>(bytes[i])) << 24 |
           std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 16 |
           std::uint32_t(static_cast<unsigned char>(bytes[i + 2])) << 8 | static_cast<unsigned char>(bytes[i + 3]);
  };
  std::string out(signature);
  bool dropped = false;
  std::size_t at = 8;
  while (bytes.size() - at >= 12) {
    std::uint32_t length = be32(at);
    if (length > bytes.size() - at - 12) break;  // a cut chunk: the decoder reports it
    if (length == 0 && bytes.substr(at + 4, 4) == "IDAT")
      dropped = true;
    else
      out.append(bytes.substr(at, 12 + length));
    at += 12 + length;
  }
  if (!dropped) return std::nullopt;
  out.append(bytes.substr(at));
  return out;
}

}  // namespace

std::optional<extent> imageSize(std::string_view bytes) {
  if (bytes.empty() || !fitsInt(bytes) || !jpegTablesFit(bytes)) return std::nullopt;
  int w = 0, h = 0, n = 0;
  if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w, &h,
                             &n))
    return std::nullopt;
  if (w <= 0 || h <= 0) return std::nullopt;
  return extent{w, h};
}

std::optional<image> decodeImage(std::string_view bytes, std::int64_t maxPixels) {
  auto size = imageSize(bytes);
  if (!size || static_cast<std::int64_t>(size->width) * size->height > maxPixels) return std::nullopt;
  auto cleaned = withoutEmptyIdat(bytes);
  if (cleaned) bytes = *cleaned;
  int w = 0, h = 0, n = 0;
  stbi_uc* px = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                      &w, &h, &n, 4);
  if (!px) return std::nullopt;
  // The decoder must agree with the header we checked; anything else is a crafted file.
  if (w != size->width || h != size->height) {
    stbi_image_free(px);
    return std::nullopt;
  }
  image img{w, h, {}};
  img.rgba.assign(px, px + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(px);
  return img;
}

std::vector<std::uint32_t> scaledPixels(const image& img, int w, int h, std::uint32_t ground) {
  if (w <= 0 || h <= 0 || img.width <= 0 || img.height <= 0) return {};
  const unsigned gr = (ground >> 16) & 0xFF, gg = (ground >> 8) & 0xFF, gb = ground & 0xFF;
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
  for (int i = 0; i < h; ++i) {
    int sy = static_cast<int>(static_cast<std::int64_t>(img.height) * i / h);
    for (int j = 0; j < w; ++j) {
      int sx = static_cast<int>(static_cast<std::int64_t>(img.width) * j / w);
      const std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(sy) * img.width + sx) * 4];
      unsigned a = p[3];
      auto flat = [a](unsigned c, unsigned g) { return (c * a + g * (255u - a)) / 255u; };
      out[static_cast<std::size_t>(i) * w + j] =
          0xFF000000u | (flat(p[0], gr) << 16) | (flat(p[1], gg) << 8) | flat(p[2], gb);
    }
  }
  return out;
}

namespace {

// The picture fitted into side x side, each target pixel the average of the source pixels it covers.
image scaledDown(const image& img, int side) {
  const int longer = std::max(img.width, img.height);
  const int w = std::max(1, static_cast<int>(static_cast<std::int64_t>(img.width) * side / longer));
  const int h = std::max(1, static_cast<int>(static_cast<std::int64_t>(img.height) * side / longer));
  image out{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y) {
    const int y0 = static_cast<int>(static_cast<std::int64_t>(img.height) * y / h);
    const int y1 = std::max(y0 + 1, static_cast<int>(static_cast<std::int64_t>(img.height) * (y + 1) / h));
    for (int x = 0; x < w; ++x) {
      const int x0 = static_cast<int>(static_cast<std::int64_t>(img.width) * x / w);
      const int x1 = std::max(x0 + 1, static_cast<int>(static_cast<std::int64_t>(img.width) * (x + 1) / w));
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy)
        for (int sx = x0; sx < x1; ++sx)
          for (int c = 0; c < 4; ++c) sum[c] += img.rgba[(static_cast<std::size_t>(sy) * img.width + sx) * 4 + c];
      const std::uint64_t n = static_cast<std::uint64_t>(y1 - y0) * (x1 - x0);
      for (int c = 0; c < 4; ++c)
        out.rgba[(static_cast<std::size_t>(y) * w + x) * 4 + c] = static_cast<std::uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

std::optional<std::string> encodePng(const image& img) {
  int length = 0;
  unsigned char* png = stbi_write_png_to_mem(img.rgba.data(), img.width * 4, img.width, img.height, 4, &length);
  if (!png || length <= 0) return std::nullopt;
  std::string encoded(reinterpret_cast<const char*>(png), static_cast<std::size_t>(length));
  STBIW_FREE(png);
  return encoded;
}

}  // namespace

std::optional<std::string> boundedThumbnail(std::string_view bytes) {
  // Small bytes are kept as they are, even when no decoder knows them: they cost nothing, and the pages
  // check every picture again before showing it.
  auto size = imageSize(bytes);
  if (bytes.size() <= kThumbnailBytes && (!size || (size->width <= kThumbnailSide && size->height <= kThumbnailSide)))
    return std::string(bytes);
  auto img = decodeImage(bytes);
  if (!img) return std::nullopt;
  // Halve the side until the PNG fits: noise does not compress, a real thumbnail fits at once.
  for (int side = std::min(std::max(img->width, img->height), kThumbnailSide); side >= 16; side /= 2) {
    auto png = encodePng(scaledDown(*img, side));
    if (png && png->size() <= kThumbnailBytes) return png;
  }
  return std::nullopt;
}

}  // namespace sf::base
