// Pictures for the window: decoding PNG and JPEG behind a header check, nearest-neighbour scaling with
// transparency flattened on light grey, and the display sizes of the picture controls.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sf::desktop {

// A decoded picture: non-premultiplied RGBA, rows top-down.
struct image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// Page pictures larger than this are refused before decoding: a crafted preview must not exhaust memory.
inline constexpr std::int64_t kMaxPicturePixels = 40'000'000;
// Thumbnails of the plate strip are decoded only up to this side length.
inline constexpr int kMaxThumbSide = 4096;

struct extent {
  int width = 0;
  int height = 0;
};

// The width and height the picture's header reports, without decoding it.
std::optional<extent> imageSize(std::string_view bytes);

// Decodes PNG or JPEG; none when the bytes are no such picture or the header reports more than maxPixels.
std::optional<image> decodeImage(std::string_view bytes, std::int64_t maxPixels = kMaxPicturePixels);

// The picture scaled to w x h by nearest neighbour, transparency flattened against grey 250, as the
// 32-bit pixels of a top-down DIB (blue, green, red, 255). Empty when a size is not positive.
std::vector<std::uint32_t> scaledPixels(const image& img, int w, int h);

// A top-down 32-bit DIB section holding scaledPixels; 0 when a size is not positive or creation fails.
HBITMAP makeBitmap(const image& img, int w, int h);

// Logical size of an "image" picture: width limited to `limit`, height to 145, proportions kept. Zero sizes
// mean the picture takes no room.
extent imageBox(int iw, int ih, int limit);

// Logical size of a printer picture on its card button: at most 65 high, at most 65 wide.
extent machineBox(int iw, int ih);

// The embedded asset for a route such as "/logo.png" ("assets/logo.png"), or none.
std::optional<std::string_view> embeddedPicture(std::string_view route);

}  // namespace sf::desktop
