// The plate G-code scanner over arbitrary bytes, with and without the head-wrap rewrite: it must end in a
// change point or an error, and a change point must lie inside what it wrote.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gcode/scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (auto mode : {sf::gcode::pitVisit::keep, sf::gcode::pitVisit::strip}) {
    sf::gcode::stringSource in(bytes, 1 + size % 4093);
    sf::gcode::stringSink out;
    auto r = sf::gcode::scanProgram(in, out, mode);
    if (r && (*r < 0 || static_cast<std::size_t>(*r) > out.text.size())) std::abort();
  }
  if (bytes.size() <= sf::gcode::kSegmentLimit) (void)sf::gcode::withoutPitVisit(bytes);
  return 0;
}
