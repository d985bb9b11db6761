// Pictures as bytes: PNG and JPEG decoding behind a header check, and nearest-neighbour scaling with
// transparency flattened on a background colour. Portable, so pictures can be checked below the shell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sf::base {

// A decoded picture: non-premultiplied RGBA, rows top-down.
struct image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// Pictures larger than this are refused before decoding: a crafted preview must not exhaust memory.
inline constexpr std::int64_t kMaxPicturePixels = 40'000'000;

struct extent {
  int width = 0;
  int height = 0;
};

// The width and height the picture's header reports, without decoding it; none when the bytes are no PNG
// or JPEG.
std::optional<extent> imageSize(std::string_view bytes);

// Decodes PNG or JPEG; none when the bytes are no such picture or the header reports more than maxPixels.
std::optional<image> decodeImage(std::string_view bytes, std::int64_t maxPixels = kMaxPicturePixels);

// The light grey transparent pictures are flattened on unless a caller names another colour (0xRRGGBB).
inline constexpr std::uint32_t kPictureGround = 0xFAFAFA;

// The picture scaled to w x h by nearest neighbour, transparency flattened against `ground`, as the
// 32-bit pixels of a top-down DIB (blue, green, red, 255). Empty when a size is not positive.
std::vector<std::uint32_t> scaledPixels(const image& img, int w, int h, std::uint32_t ground = kPictureGround);

// Thumbnails kept in documents stay small: a slicer's own are a few KB, and every page read carries them.
inline constexpr std::size_t kThumbnailBytes = 64 * 1024;
inline constexpr int kThumbnailSide = 256;

// The picture as a thumbnail worth storing: unchanged when it is at most kThumbnailBytes and, as far as
// its header tells, kThumbnailSide on each side; otherwise decoded (behind the header check), scaled down by area
// averaging to fit kThumbnailSide (halved again until the PNG fits kThumbnailBytes) and written as PNG. None when a
// picture that needs scaling cannot be decoded.
std::optional<std::string> boundedThumbnail(std::string_view bytes);

}  // namespace sf::base
