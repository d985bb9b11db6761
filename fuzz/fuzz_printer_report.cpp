// A printer's reports as the account service reads them: the input is split at form feeds into pushes,
// each read, merged into one status and shown as the monitor's members. Reports are outside input: none
// may crash the reader, grow the merged status past the members it keeps, or make the view leave its
// ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service/lan_report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  nlohmann::json merged = nlohmann::json::object();
  while (true) {
    auto cut = input.find('\f');
    auto piece = input.substr(0, cut);
    if (auto print = sf::service::lan::readPrint(piece)) {
      sf::service::lan::mergePush(merged, *print);
      (void)sf::service::lan::answerOf(*print);
    }
    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + 1);
  }
  if (merged.size() > 13) std::abort();  // the kept members and "ams"
  auto view = sf::service::lan::viewOf(merged);
  if (view.progress < 0 || view.progress > 100 || view.remaining < 0 || view.filaments.size() > 17) std::abort();
  return 0;
}
