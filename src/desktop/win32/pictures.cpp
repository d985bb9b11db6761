/*
 * Turns decoded pictures into GDI bitmaps, sizes printer pictures for their cards and finds
 * embedded pictures by route. The functions share no state, and the caller owns each bitmap
 * returned.
 */
#include "desktop/win32/pictures.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/assets.h"

namespace sf::desktop {

HBITMAP makeBitmap(const image& img, int w, int h, std::uint32_t ground) {
  auto px = scaledPixels(img, w, h, ground);
  if (px.empty()) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp || !bits) {
    if (bmp) DeleteObject(bmp);
    return nullptr;
  }
  std::memcpy(bits, px.data(), px.size() * sizeof(std::uint32_t));
  GdiFlush();
  return bmp;
}

// Fits the picture into 65 by 65 without distortion, rounding down: 1300 by 650 gives height 32,
// then width 64. A very long, thin picture whose side rounds to 0 gives an empty size.
extent machineBox(int iw, int ih) {
  if (iw <= 0 || ih <= 0) return {};
  std::int64_t h0 = static_cast<std::int64_t>(ih) * 65 / iw;
  std::int64_t height = std::min<std::int64_t>(h0, 65);
  std::int64_t width = static_cast<std::int64_t>(iw) * height / ih;
  if (height <= 0 || width <= 0) return {};
  return {static_cast<int>(width), static_cast<int>(height)};
}

std::optional<std::string_view> embeddedPicture(std::string_view route) {
  if (route.size() < 2 || route.front() != '/') return std::nullopt;
  return base::asset("assets" + std::string(route));
}

}  // namespace sf::desktop
