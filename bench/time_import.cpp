// Imports one slice file into a fresh workspace the way the import action does (stored copy, fingerprint,
// every plate scanned, facts read) and prints the entry; scripts/bench-export times it.
//
//   time_import DATA_FOLDER FILE.3mf
#include <cstdio>
#include <exception>
#include <string>

#include "library/catalog.h"
#include "library/slices.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "store/files.h"
#include "store/import.h"
#include "store/workspace.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: time_import DATA_FOLDER FILE.3mf\n");
    return 2;
  }
  try {
    auto ws = sf::store::openWorkspace(sf::platform::toPath(argv[1]));
    if (!ws) throw std::runtime_error(ws.error().message);
    auto f = sf::platform::file::open(sf::platform::toPath(argv[2]), sf::platform::openMode::read);
    if (!f) throw std::runtime_error(f.error().message);
    sf::store::json catalog = {{"entries", sf::store::json::array()}, {"categories", sf::store::json::array()}};
    auto added =
        sf::library::importSlice(*ws, catalog, "slice.3mf", "", sf::store::fileReader(*f), sf::library::readSliceFacts);
    if (!added) throw std::runtime_error(added.error().message);
    const auto& e = catalog["entries"].back();
    std::printf("%s plates %d seconds %lld sha256 %s\n", added->id.c_str(), e["plateCount"].get<int>(),
                static_cast<long long>(e["seconds"].get<std::int64_t>()), e["fingerprint"].get<std::string>().c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "time_import: %s\n", e.what());
    return 1;
  }
  return 0;
}
