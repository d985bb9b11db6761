// Slice import: one uploaded sliced file becomes a stored copy in the generation's "slices" folder and an
// entry of the Catalog. A file whose content is already in the library is not stored twice. What the
// pages later need of the slice (plates, times, weights, materials, a thumbnail) is read once, here,
// through a reader of slice facts the caller supplies (the store does not read G-code itself).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "doc/values.h"
#include "store/files.h"
#include "store/workspace.h"

namespace sf::store {

using json = nlohmann::json;

// Largest slice file the library stores (16 GiB).
inline constexpr std::uint64_t kSliceLimit = 17'179'869'184ull;

// What an import keeps of a slice file, read from the stored copy.
struct sliceFacts {
  std::int64_t plateCount = 0;                        // plates with a program
  std::int64_t seconds = 0;                           // predicted seconds of those plates, truncated
  double grams = 0;                                   // filament weight of those plates
  std::string material;                               // distinct filament types, sorted, joined by " / "
  std::map<std::int64_t, std::int64_t> plateSeconds;  // every plate of the summary
  std::map<std::int64_t, double> plateGrams;
  std::optional<std::string> preview;  // Base64 PNG of the first plate's thumbnail
};

// Reads a stored slice copy; its failure refuses the file.
using sliceFactsReader = std::function<Result<sliceFacts>(const std::filesystem::path& copy)>;

struct addedSlice {
  std::string id;       // the new entry, or the existing one with the same content
  bool stored = false;  // a new entry (and copy) was made; false for a duplicate
  json entry;           // the new Catalog entry when stored, for the caller to append; else null
};

// The name the library records for an upload: backslashes read as "/", then the last path element.
std::string uploadName(std::string_view fileName);

// Imports one file into the "slices" folder of `ws`, checking the category against the Catalog's
// `categories` and the content against its `entries` (both read only). The copy exists afterwards exactly
// when a new entry is returned: a refused or duplicate file leaves no file behind. The library appends
// the entry to the Catalog (library::importSlice).
Result<addedSlice> add(const workspace& ws, const json& categories, const json& entries, std::string_view fileName,
                       std::string_view categoryID, const reader& in, const sliceFactsReader& readFacts);

}  // namespace sf::store
