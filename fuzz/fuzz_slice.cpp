// A sliced 3MF file from arbitrary bytes: open and validate it, then scan every plate it offers.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "gcode/archive.h"
#include "gcode/scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = [] {
    std::atexit([] { (void)::unlink(("/tmp/fuzz-slice-" + std::to_string(::getpid()) + ".3mf").c_str()); });
    return "/tmp/fuzz-slice-" + std::to_string(::getpid()) + ".3mf";
  }();
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto a = sf::gcode::opened(path);
  if (!a) return 0;
  for (auto plate : a->order) {
    sf::gcode::discardSink out;
    (void)sf::gcode::scan(*a, plate, out, sf::gcode::pitVisit::strip);
  }
  return 0;
}
