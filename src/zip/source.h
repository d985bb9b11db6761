// Where a zip reader gets its bytes: positioned reads only, so several member streams can read one
// archive at once without sharing a file position.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/error.h"

namespace sf::zip {

class source {
 public:
  virtual ~source() = default;
  // Reads up to n bytes at offset; fewer only at the end of the source.
  virtual Result<std::size_t> readAt(std::uint64_t offset, void* buf, std::size_t n) = 0;
  virtual std::uint64_t size() const = 0;
};

// An archive file opened for reading.
Result<std::shared_ptr<source>> fileSource(const std::filesystem::path& p);
// An archive held in memory (fuzzing, archives received whole).
std::shared_ptr<source> memorySource(std::string bytes);

}  // namespace sf::zip
