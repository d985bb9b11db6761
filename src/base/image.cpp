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
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace sf::base {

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

}  // namespace sf::base
