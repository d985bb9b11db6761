// What an A1 printer says on its report topic, read tolerantly: reports are outside input (firmware changes
// members over time, numbers come as text and text as numbers), so a report that cannot be read is dropped
// whole and a member of an unexpected type reads as absent. The printer pushes only what changed since its
// last push; the link keeps a merged copy and the monitor's printer members are made from that copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace sf::service::lan {

// Larger reports are dropped unread: a full status of a printer with four AMS units is a few kB.
inline constexpr std::size_t kMaxReportBytes = 256 * 1024;
// Deeper reports are dropped unread: the printer's own reports nest four or five levels.
inline constexpr int kMaxReportDepth = 16;

// The "print" object of a report, when the payload is a JSON object within the limits that has one.
std::optional<nlohmann::json> readPrint(std::string_view payload);

// Applies one push to the merged status: the members the monitor reads replace the stored ones (the
// "ams" object member by member) when they are of a kind the member can be, everything else is ignored, so
// a flood of unknown members cannot grow it and one odd member does not wipe a good one.
void mergePush(nlohmann::json& merged, const nlohmann::json& print);

// The monitor's view of a merged status.
struct printerView {
  std::string state;           // IDLE, PREPARE, RUNNING, PAUSE, FINISH, FAILED or SLICING; IDLE when unknown
  int progress = 0;            // percent, 0 to 100
  std::int64_t remaining = 0;  // minutes
  std::string fileName;        // the printed file's name, or the job's name
  nlohmann::json filaments = nlohmann::json::array();  // {"slot", "material", "color"}: AMS slots from 1, "外置"
  std::string problem;  // the printer's error or health messages in words; empty when none
};
printerView viewOf(const nlohmann::json& merged);

// An integer member that may come as a number or as decimal text.
std::optional<std::int64_t> integerOf(const nlohmann::json& v);
// A text member that may come as text or as a number.
std::string textOf(const nlohmann::json& v);

// The answer to a command on the report topic: its command, sequence id and whether it succeeded.
struct commandAnswer {
  std::string command, sequence;
  bool success = false;
  std::string reason;
};
std::optional<commandAnswer> answerOf(const nlohmann::json& print);

}  // namespace sf::service::lan
