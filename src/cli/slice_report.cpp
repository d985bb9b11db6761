// swapforge-cli inspect FILE.3mf: plates, per-plate time, weight, nozzle, filaments and change point as JSON.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/gcode_commands.h"
#include "gcode/archive.h"
#include "gcode/plate_facts.h"
#include "gcode/scanner.h"
#include "platform/paths.h"

namespace sf::cli {

int inspectCommand(const std::vector<std::string>& args) {
  if (args.size() != 3) {
    std::fprintf(stderr, "用法：swapforge-cli inspect 切片.3mf\n");
    return 2;
  }
  auto a = gcode::opened(platform::toPath(args[2]));
  if (!a) {
    std::fprintf(stderr, "%s\n", a.error().message.c_str());
    return 1;
  }
  nlohmann::ordered_json plates = nlohmann::ordered_json::array();
  for (std::int64_t n : a->order) {
    auto f = gcode::factsOf(*a->plate(n));
    nlohmann::ordered_json fil = nlohmann::ordered_json::array();
    for (const auto& used : f.filaments)
      fil.push_back({{"id", used.slot},
                     {"type", used.type},
                     {"color", used.color},
                     {"usedG", used.grams},
                     {"usedM", used.metres}});
    nlohmann::ordered_json plate = {{"plate", n},         {"printerModel", f.printerModel},
                                    {"nozzle", f.nozzle}, {"seconds", f.seconds},
                                    {"grams", f.grams},   {"filaments", fil}};
    // The same scan as the import: the change point counts in the program as stored (line ends normalised).
    gcode::discardSink sink;
    auto point = gcode::scan(*a, n, sink, gcode::pitVisit::keep);
    if (point)
      plate["changePoint"] = *point;
    else
      plate["error"] = point.error().message;
    plates.push_back(std::move(plate));
  }
  nlohmann::ordered_json doc = {{"file", args[2]}, {"plates", plates}};
  std::printf("%s\n", doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  return 0;
}

}  // namespace sf::cli
