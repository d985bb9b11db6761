// Picture bytes as previews, photos and logos reach the program: the header check, the decoder behind it,
// the stored-thumbnail bound and the scaling the window draws with. The decoder must agree with the header,
// and a thumbnail that was rewritten must fit its bounds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace b = sf::base;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto header = b::imageSize(bytes);
  if (auto img = b::decodeImage(bytes)) {
    if (!header || img->width != header->width || img->height != header->height) std::abort();
    if (img->rgba.size() != static_cast<std::size_t>(img->width) * img->height * 4) std::abort();
    int w = 1 + static_cast<int>(size % 97), h = 1 + static_cast<int>(size % 31);
    auto px = b::scaledPixels(*img, w, h, 0x202830);
    if (px.size() != static_cast<std::size_t>(w) * h) std::abort();
    for (auto p : px)
      if ((p >> 24) != 0xFF) std::abort();
  }
  if (auto thumb = b::boundedThumbnail(bytes)) {
    if (*thumb != bytes) {
      auto small = b::imageSize(*thumb);
      if (thumb->size() > b::kThumbnailBytes || !small || small->width > b::kThumbnailSide ||
          small->height > b::kThumbnailSide)
        std::abort();
    } else if (bytes.size() > b::kThumbnailBytes) {
      std::abort();
    }
  }
  return 0;
}
