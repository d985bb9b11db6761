// The plate-change options of the queue and the plate-change block built from a kit template.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace sf::gcode {

inline constexpr std::string_view kElectric = "tk450-electric";
inline constexpr std::string_view kMechanical = "tk450-mechanical";
inline constexpr std::int64_t kMaxWaitSeconds = 3600;

struct options {
  std::string profile;     // kit profile id; empty when absent
  bool finalSwap = false;  // also change the plate after the last copy
  std::int64_t waitSeconds = 0;
  bool keepHeadCheck = false;  // keep the nozzle-check visit of the head-wrap segments
  std::int64_t bedTarget = 0;  // 0 or 20 to 110 °C
};

// The stored Queue "options" object read tolerantly (a missing or odd value takes its default).
options optionsFrom(const nlohmann::json& stored);

// Checks the options and builds the block that goes in at every change point.
Result<std::string> change(const options& o);

// Tests only: the text of a kit template ("assets/<profile>.gcode") comes from `source` instead of the
// embedded file (none: the template is missing); an empty function restores the embedded files.
void setTemplateSource(std::function<std::optional<std::string>(std::string_view name)> source);

// The queue form's plate-change fields ("profile", "wait", "bed", "skipHeadDetection", "final") as the
// object to store and the record to build with. A bad "wait" or "bed" value fails with the range message.
struct formOptions {
  nlohmann::json stored;
  options record;
};
using formValues = std::map<std::string, std::string, std::less<>>;
Result<formOptions> optionsFromForm(const formValues& form);

}  // namespace sf::gcode
