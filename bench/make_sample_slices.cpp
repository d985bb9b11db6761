// Writes a few small sliced A1 files to try the workbench's import with (scripts/run --samples):
// a one-plate part, a four-plate set and a two-colour plate, with Chinese file names as shops use them.
//
//   make_sample_slices OUT_FOLDER
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "support/slice_fixture.h"

namespace {

using sf::test::filamentShape;
using sf::test::plateShape;
using sf::test::sliceShape;

// Builds one plate whose single filament uses the plate's entire weight. Prediction and weight
// stay text, as the fixture's fields take them.
plateShape plate(std::int64_t number, int layers, std::string prediction, std::string weight) {
  plateShape p;
  p.number = number;
  p.program = sf::test::makeProgram({.layers = layers, .movesPerLayer = 400}).text;
  p.prediction = std::move(prediction);
  p.weight = std::move(weight);
  // Reads p.weight because the weight parameter was moved from on the line above.
  p.filaments = {filamentShape{.usedG = p.weight}};
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_sample_slices OUT_FOLDER\n");
    return 2;
  }
  const auto dir = sf::platform::toPath(argv[1]);
  try {
    std::filesystem::create_directories(dir);

    sliceShape hook;
    hook.plates = {plate(1, 60, "2710", "12.40")};

    sliceShape set;
    set.plates.clear();
    // Plate 1 gets 50 layers, prediction 1800 and weight 8.01; plate 4 gets 80 layers, 2700 and
    // 8.04. The differing values make the plates easy to tell apart after import.
    for (int i = 1; i <= 4; ++i)
      set.plates.push_back(plate(i, 40 + 10 * i, std::to_string(1500 + 300 * i), "8.0" + std::to_string(i)));

    sliceShape twoColours;
    twoColours.plates = {plate(1, 80, "5230", "21.75")};
    // Replaces the single filament that plate() set. The two amounts, 15.20 and 6.55, add up to
    // the plate's 21.75, so the totals agree.
    twoColours.plates[0].filaments = {filamentShape{.id = "1", .color = "#FFFFFF", .usedG = "15.20"},
                                      filamentShape{.id = "2", .type = "PETG", .color = "#C12E1F", .usedG = "6.55"}};

    // Holds pointers to the local shapes, which must outlive the loop below.
    const std::pair<const char*, const sliceShape*> files[] = {
        {"挂钩.3mf", &hook}, {"收纳盒-四盘.3mf", &set}, {"双色铭牌.3mf", &twoColours}};
    for (const auto& [name, shape] : files) {
      auto file = dir / sf::platform::toPath(name);
      sf::test::writeSlice(file, *shape);
      std::printf("%s\n", sf::platform::fromPath(file).c_str());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample_slices: %s\n", e.what());
    return 1;
  }
  return 0;
}
