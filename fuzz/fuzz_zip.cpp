// Fuzzes the zip reader: open an archive from memory, list it, read every member decoded, raw and with the
// bounded reader. Any crash, sanitizer report or leak is a bug; errors are the expected outcome.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zip/reader.h"

namespace {

void drain(sf::Result<sf::zip::memberReader> m) {
  if (!m) return;
  char buf[4096];
  for (int i = 0; i < 1 << 16; ++i) {  // a valid member yields at most 256 MiB here
    auto n = m->read(buf, sizeof buf);
    if (!n || *n == 0) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto zr = sf::zip::reader::open(sf::zip::memorySource(std::string(reinterpret_cast<const char*>(data), size)));
  if (!zr) return 0;
  (void)zr->duplicates();
  (void)sf::zip::collisions(zr->entries(), sf::zip::asciiLower);
  for (const auto& e : zr->entries()) {
    (void)zr->find(e.name);
    drain(zr->open(e));
    drain(zr->openRaw(e));
    (void)zr->readAll(e, 1 << 20);
  }
  return 0;
}
