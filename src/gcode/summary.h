// The slice summary of a combined output: totals over the queued plates and their merged filament slots.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "xml/node.h"

namespace sf::gcode {

// Two decimals, as the summary writes grams and metres.
std::string twoDecimals(double v);
// Nearest whole number, halves to the even neighbour.
std::string wholeNumber(double v);

// Running totals of the validation pass.
class summaryTotals {
 public:
  // Adds one queued plate (its summary element) printed `copies` times. Fails on a slot conflict.
  Result<void> add(const xml::node& plate, std::int64_t copies);

  std::int64_t copies() const { return copies_; }
  double prediction() const { return prediction_; }
  double weight() const { return weight_; }
  // The merged filament elements, sorted by "id" compared as text.
  std::vector<xml::node> filaments() const;

 private:
  std::int64_t copies_ = 0;
  double prediction_ = 0;
  double weight_ = 0;
  std::map<std::string, xml::node, std::less<>> merged_;
};

// The first plate's summary rewritten in place to describe the one combined plate.
void rewriteSummary(xml::node& root, const xml::node& firstPlate, const summaryTotals& totals, std::int64_t waitSeconds,
                    std::int64_t plateChanges);

// "_rels/.rels" with every plate thumbnail reference pointing at plate 1.
std::string retargetThumbnails(std::string_view rels);

}  // namespace sf::gcode
