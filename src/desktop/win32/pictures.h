// Pictures for the window: bitmaps of decoded pictures and the display sizes of the picture controls.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/image.h"
#include "desktop/model.h"  // imageBox

namespace sf::desktop {

using base::decodeImage;
using base::extent;
using base::image;
using base::imageSize;
using base::kMaxPicturePixels;
using base::scaledPixels;

// Thumbnails of the plate strip are decoded only up to this side length.
inline constexpr int kMaxThumbSide = 4096;

// The colours pictures sit on (0xRRGGBB): the page, and the brand panel of the sign-in page.
inline constexpr std::uint32_t kPageGround = 0xF7F7F7;
inline constexpr std::uint32_t kBrandGround = 0x363A45;

// A top-down 32-bit DIB section holding scaledPixels, transparency flattened on `ground`; 0 when a size is
// not positive or creation fails.
HBITMAP makeBitmap(const image& img, int w, int h, std::uint32_t ground = base::kPictureGround);

// Logical size of a printer picture on its card button: at most 65 high, at most 65 wide.
extent machineBox(int iw, int ih);

// The embedded asset for a route such as "/logo.png" ("assets/logo.png"), or none.
std::optional<std::string_view> embeddedPicture(std::string_view route);

}  // namespace sf::desktop
