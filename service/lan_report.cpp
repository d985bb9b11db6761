#include "service/lan_report.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "base/numeric.h"
#include "base/utf8.h"

namespace sf::service::lan {

namespace {

using json = nlohmann::json;

// Longest texts kept from a report: real file and job names are far shorter.
constexpr std::size_t kMaxNameRunes = 255;
constexpr std::size_t kMaxMaterialRunes = 16;
// AMS units and trays read: an A1 takes one AMS lite of four trays; four units is the most any printer has.
constexpr std::size_t kMaxUnits = 4;
constexpr std::size_t kMaxTrays = 4;

// The members a push may change that the monitor reads, with the kinds of value each may take. A value of
// another kind is dropped and the stored one stays.
enum class kind { text, scalar, array, object };
struct kept {
  const char* name;
  kind k;
};
constexpr std::array kKept{
    kept{"gcode_state", kind::text},  kept{"mc_percent", kind::scalar},     kept{"mc_remaining_time", kind::scalar},
    kept{"gcode_file", kind::scalar}, kept{"subtask_name", kind::scalar},   kept{"print_error", kind::scalar},
    kept{"hms", kind::array},         kept{"vt_tray", kind::object},        kept{"nozzle_diameter", kind::scalar},
    kept{"layer_num", kind::scalar},  kept{"total_layer_num", kind::scalar}};

bool ofKind(const json& v, kind k) {
  switch (k) {
    case kind::text:
      return v.is_string();
    case kind::scalar:
      return v.is_string() || v.is_number();
    case kind::array:
      return v.is_array();
    case kind::object:
      return v.is_object();
  }
  return false;
}

// Whether the JSON text nests no deeper than the limit, counted over brackets outside strings.
bool shallow(std::string_view text) {
  int depth = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxReportDepth) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

std::string cleanText(std::string_view s, std::size_t maxRunes) {
  if (!base::isValidUtf8(s)) return {};
  std::string out(base::truncateRunes(s, maxRunes));
  for (auto& c : out)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return out;
}

// "RRGGBBAA" (or "RRGGBB") hex text as the monitor's "RRGGBB"; empty when it is anything else.
std::string colourOf(const json& v) {
  auto s = textOf(v);
  if (s.size() != 8 && s.size() != 6) return {};
  for (char c : s)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
  s.resize(6);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

const json& member(const json& o, const char* key) {
  static const json none;
  if (!o.is_object()) return none;
  auto it = o.find(key);
  return it == o.end() ? none : *it;
}

void addTray(json& out, const json& tray, const json& slot) {
  auto material = cleanText(textOf(member(tray, "tray_type")), kMaxMaterialRunes);
  if (material.empty()) return;  // an empty tray has only its id
  out.push_back(json{{"slot", slot}, {"material", material}, {"color", colourOf(member(tray, "tray_color"))}});
}

}  // namespace

std::optional<std::int64_t> integerOf(const json& v) {
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (d > -9e15 && d < 9e15) return static_cast<std::int64_t>(d);
    return std::nullopt;
  }
  if (v.is_string()) return base::parseInteger(v.get_ref<const std::string&>());
  return std::nullopt;
}

std::string textOf(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  return {};
}

std::optional<json> readPrint(std::string_view payload) {
  if (payload.size() > kMaxReportBytes || !shallow(payload)) return std::nullopt;
  auto v = json::parse(payload, nullptr, false);
  if (v.is_discarded() || !v.is_object()) return std::nullopt;
  auto it = v.find("print");
  if (it == v.end() || !it->is_object()) return std::nullopt;
  return std::move(*it);
}

void mergePush(json& merged, const json& print) {
  if (!merged.is_object()) merged = json::object();
  for (const auto& k : kKept)
    if (auto it = print.find(k.name); it != print.end() && ofKind(*it, k.k)) merged[k.name] = *it;
  // The AMS block: its members (the unit list, the tray in use, ...) replace the stored ones one by one.
  if (auto it = print.find("ams"); it != print.end() && it->is_object()) {
    auto& ams = merged["ams"];
    if (!ams.is_object()) ams = json::object();
    if (auto m = it->find("ams"); m != it->end() && m->is_array()) ams["ams"] = *m;
    for (const char* key : {"tray_now", "tray_tar", "ams_exist_bits", "tray_exist_bits"})
      if (auto m = it->find(key); m != it->end() && ofKind(*m, kind::scalar)) ams[key] = *m;
  }
}

printerView viewOf(const json& merged) {
  printerView v;
  static const std::array states{"IDLE", "PREPARE", "RUNNING", "PAUSE", "FINISH", "FAILED", "SLICING"};
  auto state = textOf(member(merged, "gcode_state"));
  v.state = std::find(states.begin(), states.end(), state) != states.end() ? state : "IDLE";
  v.progress = static_cast<int>(std::clamp<std::int64_t>(integerOf(member(merged, "mc_percent")).value_or(0), 0, 100));
  v.remaining = std::clamp<std::int64_t>(integerOf(member(merged, "mc_remaining_time")).value_or(0), 0, 1'000'000);

  // A file started from the card reports the card's file; a job sent otherwise may report only a path
  // inside the project, so its job name says more.
  auto file = cleanText(textOf(member(merged, "gcode_file")), kMaxNameRunes);
  auto job = cleanText(textOf(member(merged, "subtask_name")), kMaxNameRunes);
  bool inside = file.empty() || file.starts_with("Metadata/") || file.find("/Metadata/") != std::string::npos;
  v.fileName = inside && !job.empty() ? job : file;

  const auto& units = member(member(merged, "ams"), "ams");
  if (units.is_array()) {
    for (std::size_t u = 0; u < units.size() && u < kMaxUnits; ++u) {
      const auto& trays = member(units[u], "tray");
      if (!trays.is_array()) continue;
      auto unit = integerOf(member(units[u], "id")).value_or(static_cast<std::int64_t>(u));
      if (unit < 0 || unit >= static_cast<std::int64_t>(kMaxUnits)) continue;
      for (std::size_t t = 0; t < trays.size() && t < kMaxTrays; ++t) {
        auto tray = integerOf(member(trays[t], "id")).value_or(static_cast<std::int64_t>(t));
        if (tray < 0 || tray >= static_cast<std::int64_t>(kMaxTrays)) continue;
        addTray(v.filaments, trays[t], unit * 4 + tray + 1);
      }
    }
  }
  addTray(v.filaments, member(merged, "vt_tray"), "外置");

  auto error = integerOf(member(merged, "print_error")).value_or(0);
  const auto& hms = member(merged, "hms");
  std::size_t health = hms.is_array() ? hms.size() : 0;
  if (error != 0) {
    char code[32];
    std::snprintf(code, sizeof code, "%08llX", static_cast<unsigned long long>(error) & 0xFFFFFFFFULL);
    v.problem = std::string("打印机报告错误 ") + code;
  }
  if (health > 0) {
    v.problem += (v.problem.empty() ? "" : "；") + std::string("设备健康提示 ") + std::to_string(health) + " 条";
  }
  return v;
}

std::optional<commandAnswer> answerOf(const json& print) {
  auto command = textOf(member(print, "command"));
  auto result = textOf(member(print, "result"));
  if (command.empty() || command == "push_status" || result.empty()) return std::nullopt;
  std::string lower = result;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return commandAnswer{command, textOf(member(print, "sequence_id")), lower == "success",
                       cleanText(textOf(member(print, "reason")), 120)};
}

}  // namespace sf::service::lan
