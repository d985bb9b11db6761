// The plate G-code scanner: copies one plate program to a sink line by line, normalising line ends,
// checking the text and finding the change point, the byte offset in the copied text where the
// plate-change block goes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "gcode/archive.h"
#include "gcode/sink.h"

namespace sf::gcode {

// Whether the nozzle-check visit of the head-wrap detection segments is removed on the way.
enum class pitVisit { keep, strip };

inline constexpr std::size_t kLineBuffer = 64 * 1024;
inline constexpr std::size_t kSegmentLimit = 4096;

// A pull stream of raw program bytes; read returns 0 only at the end.
class byteSource {
 public:
  virtual ~byteSource() = default;
  virtual Result<std::size_t> read(void* buf, std::size_t n) = 0;
};

// The bytes of a string, handed out in pieces of at most `chunk` bytes (tests use small pieces).
class stringSource final : public byteSource {
 public:
  explicit stringSource(std::string_view bytes, std::size_t chunk = SIZE_MAX) : bytes_(bytes), chunk_(chunk) {}
  Result<std::size_t> read(void* buf, std::size_t n) override;

 private:
  std::string_view bytes_;
  std::size_t chunk_;
};

// Scans a whole program from `in` into `out` and returns the change point.
Result<std::int64_t> scanProgram(byteSource& in, sink& out, pitVisit mode);

// Scans plate `plate` of an opened slice file, then checks its MD5 companion when the file has one.
Result<std::int64_t> scan(const archive& a, std::int64_t plate, sink& out, pitVisit mode = pitVisit::keep);

// One buffered head-wrap detection segment without its nine pit-visit moves; unchanged when it has none.
Result<std::string> withoutPitVisit(std::string_view segment);

}  // namespace sf::gcode
