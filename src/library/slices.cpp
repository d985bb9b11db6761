/*
 * Reads stored slice files and condenses them into totals, per-plate figures, a material list and
 * a small preview. An import runs every plate's program through the scanner and fails as a whole
 * at the first one refused, whereas a missing thumbnail just leaves the preview empty. The
 * thumbnail lookup is shared with plateThumbnail, which opens the file as a plain zip without
 * scanning.
 */
#include "library/slices.h"

#include <algorithm>
#include <set>

#include "base/base64.h"
#include "base/image.h"
#include "gcode/archive.h"
#include "gcode/plate_facts.h"
#include "gcode/scanner.h"
#include "gcode/sink.h"
#include "zip/reader.h"

namespace sf::library {

namespace {

std::string thumbnailName(std::int64_t plate, std::string_view ending) {
  return "Metadata/plate_" + std::to_string(plate) + std::string(ending);
}

std::optional<std::string> thumbnailOf(const zip::reader& z, std::int64_t plate) {
  // Tries the small picture first; if it is absent, unreadable or cannot be reduced, the loop goes
  // on to the full-size one.
  for (auto ending : {"_small.png", ".png"}) {
    const auto* member = z.find(thumbnailName(plate, ending));
    if (!member) continue;
    auto bytes = z.readAll(*member, gcode::kPreviewLimit);
    if (!bytes) continue;
    // Documents keep a small copy: an oversized thumbnail would weigh on every page read.
    if (auto small = base::boundedThumbnail(*bytes)) return base::base64Encode(*small);
  }
  return std::nullopt;
}

}  // namespace

Result<store::sliceFacts> readSliceFacts(const std::filesystem::path& copy) {
  auto a = TRY(gcode::opened(copy));
  store::sliceFacts f;
  double seconds = 0;
  std::set<std::string> materials;
  for (auto plate : a.order) {
    gcode::discardSink none;
    // The scan's output is discarded; it runs so that a refused program stops the import before
    // its facts are counted.
    TRY(gcode::scan(a, plate, none));
    auto facts = gcode::factsOf(*a.plate(plate));
    seconds += facts.seconds;
    f.grams += facts.grams;
    for (const auto& used : facts.filaments) materials.insert(used.type);
  }
  f.plateCount = static_cast<std::int64_t>(a.order.size());
  // Fractions are summed before being cut: two plates of 10.6 s give 21, not 20. The cap keeps a
  // huge sum within the integer's range, as converting a double beyond it is undefined.
  f.seconds = static_cast<std::int64_t>(std::min(seconds, 9e15));
  for (const auto& m : materials) {
    // Comparing addresses finds the first element, which gets no separator. The set has already
    // sorted and merged the names, so PLA, PETG, PLA becomes "PETG / PLA".
    if (&m != &*materials.begin()) f.material += " / ";
    f.material += m;
  }
  // `at` is the plate's position among the configuration's children, not its number, so the
  // results are keyed by `plate`.
  for (auto [plate, at] : a.plates) {
    auto facts = gcode::factsOf(a.config.Children[at]);
    f.plateSeconds[plate] = facts.wholeSeconds();
    f.plateGrams[plate] = facts.grams;
  }
  f.preview = thumbnailOf(a.zip(), a.order.front());
  return f;
}

Result<std::vector<std::int64_t>> plateNumbers(const std::filesystem::path& slice) {
  auto a = TRY(gcode::opened(slice));
  return a.order;
}

std::optional<std::string> plateThumbnail(const std::filesystem::path& slice, std::int64_t plate) {
  auto z = zip::reader::open(slice);
  if (!z) return std::nullopt;
  return thumbnailOf(*z, plate);
}

}  // namespace sf::library
