// Writes the sliced A1 files the export benchmark (scripts/bench-export) queues: five distinct plates of
// tens of MB of G-code each, one file per plate, named plate1.3mf ... plate5.3mf.
//
//   make_bench_slices OUT_FOLDER [SCALE]    (SCALE multiplies the plate sizes; default 1)
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "support/slice_fixture.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_bench_slices OUT_FOLDER [SCALE]\n");
    return 2;
  }
  const double scale = argc > 2 ? std::atof(argv[2]) : 1.0;
  const auto dir = sf::platform::toPath(argv[1]);
  // About 100 KB of G-code per layer at 3,500 moves; plates of roughly 20 to 40 MB.
  const int layers[] = {300, 200, 250, 400, 220};
  const int moves[] = {3500, 3500, 3400, 3300, 3600};
  try {
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 5; ++i) {
      auto p = sf::test::makeProgram({.layers = static_cast<int>(layers[i] * scale), .movesPerLayer = moves[i]});
      sf::test::sliceShape shape;
      shape.plates[0].program = p.text;
      shape.plates[0].prediction = std::to_string(1000 + 100 * i);
      auto file = dir / sf::platform::toPath("plate" + std::to_string(i + 1) + ".3mf");
      sf::test::writeSlice(file, shape);
      std::printf("%s %.1f MB\n", sf::platform::fromPath(file).c_str(), static_cast<double>(p.text.size()) / 1e6);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_bench_slices: %s\n", e.what());
    return 1;
  }
  return 0;
}
