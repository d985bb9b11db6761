// What the library reads from stored slice files: the facts an import keeps, the plate numbers the queue
// needs and plate thumbnails for previews. Files are opened, read and closed within each call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "store/import.h"

namespace sf::library {

// Opens the copy as a sliced file, scans every plate program (a program the converter would refuse
// refuses the file) and collects plates, times, weights, materials and the first plate's thumbnail.
Result<store::sliceFacts> readSliceFacts(const std::filesystem::path& copy);

// The plate numbers that have a program, ascending.
Result<std::vector<std::int64_t>> plateNumbers(const std::filesystem::path& slice);

// Base64 of "Metadata/plate_N_small.png", else of "Metadata/plate_N.png", each read within 4 MiB; none
// when the file cannot be opened or neither thumbnail can be read.
std::optional<std::string> plateThumbnail(const std::filesystem::path& slice, std::int64_t plate);

}  // namespace sf::library
