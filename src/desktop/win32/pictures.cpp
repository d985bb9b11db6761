#include "desktop/win32/pictures.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "base/assets.h"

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
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace sf::desktop {

namespace {

bool fitsInt(std::string_view bytes) {
  return bytes.size() <= static_cast<std::size_t>(INT32_MAX);
}

}  // namespace

std::optional<extent> imageSize(std::string_view bytes) {
  if (bytes.empty() || !fitsInt(bytes)) return std::nullopt;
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

std::vector<std::uint32_t> scaledPixels(const image& img, int w, int h) {
  if (w <= 0 || h <= 0 || img.width <= 0 || img.height <= 0) return {};
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
  for (int i = 0; i < h; ++i) {
    int sy = static_cast<int>(static_cast<std::int64_t>(img.height) * i / h);
    for (int j = 0; j < w; ++j) {
      int sx = static_cast<int>(static_cast<std::int64_t>(img.width) * j / w);
      const std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(sy) * img.width + sx) * 4];
      unsigned a = p[3];
      auto flat = [a](unsigned c) { return (c * a + 250u * (255u - a)) / 255u; };
      out[static_cast<std::size_t>(i) * w + j] = 0xFF000000u | (flat(p[0]) << 16) | (flat(p[1]) << 8) | flat(p[2]);
    }
  }
  return out;
}

HBITMAP makeBitmap(const image& img, int w, int h) {
  auto px = scaledPixels(img, w, h);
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

extent imageBox(int iw, int ih, int limit) {
  if (iw <= 0 || ih <= 0) return {};
  std::int64_t h0 = static_cast<std::int64_t>(limit) * ih / iw;
  std::int64_t height = std::min<std::int64_t>(h0, 145);
  std::int64_t width = static_cast<std::int64_t>(iw) * height / ih;
  if (h0 <= 0 || width <= 0) return {};
  return {static_cast<int>(width), static_cast<int>(height)};
}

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
