// Writes the sliced A1 files the export benchmark (scripts/bench-export) queues: distinct plates of tens of
// MB of G-code each, one file per plate, named plate1.3mf, plate2.3mf, ...; or one slice with a single
// large plate for the import row.
//
//   make_bench_slices OUT_FOLDER [SCALE [COUNT]]    (SCALE multiplies the plate sizes; default 1; COUNT
//                                                    plates, default 5)
//   make_bench_slices --one FILE LAYERS              one plate of LAYERS layers (about 100 KB each)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "support/slice_fixture.h"

namespace {

void write(const std::filesystem::path& file, int layers, int moves, int i) {
  auto p = sf::test::makeProgram({.layers = layers, .movesPerLayer = moves});
  sf::test::sliceShape shape;
  shape.plates[0].program = p.text;
  shape.plates[0].prediction = std::to_string(1000 + 100 * i);
  sf::test::writeSlice(file, shape);
  std::printf("%s %.1f MB\n", sf::platform::fromPath(file).c_str(), static_cast<double>(p.text.size()) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_bench_slices OUT_FOLDER [SCALE [COUNT]] | --one FILE LAYERS\n");
    return 2;
  }
  try {
    if (std::strcmp(argv[1], "--one") == 0 && argc == 4) {
      const auto file = sf::platform::toPath(argv[2]);
      if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
      write(file, std::atoi(argv[3]), 3500, 0);
      return 0;
    }
    const double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
    const int count = argc > 3 ? std::atoi(argv[3]) : 5;
    const auto dir = sf::platform::toPath(argv[1]);
    // About 100 KB of G-code per layer at 3,500 moves; plates of roughly 20 to 40 MB. Plates past the
    // fifth repeat the sizes with other move counts, so every plate's program differs.
    const int layers[] = {300, 200, 250, 400, 220};
    const int moves[] = {3500, 3500, 3400, 3300, 3600};
    std::filesystem::create_directories(dir);
    for (int i = 0; i < count; ++i) {
      auto file = dir / sf::platform::toPath("plate" + std::to_string(i + 1) + ".3mf");
      write(file, static_cast<int>(layers[i % 5] * scale), moves[i % 5] + 7 * (i / 5), i);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_bench_slices: %s\n", e.what());
    return 1;
  }
  return 0;
}
