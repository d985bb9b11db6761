// Three printers as the account service reports them, for the monitor pages in the window tests and the
// screenshots: one printing, one paused, one idle, with their filament slots.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "account/scripted_server.h"

namespace sf::desktop {

inline nlohmann::json samplePrinter(const std::string& id, const std::string& name, const std::string& model,
                                    const std::string& state, int progress, const nlohmann::json& colours) {
  using nlohmann::json;
  json filaments = json::array();
  int slot = 1;
  for (const auto& c : colours) filaments.push_back({{"slot", slot++}, {"color", c}, {"material", "PLA"}});
  return {{"deviceID", id},
          {"name", name},
          {"model", model},
          {"state", state},
          {"progress", progress},
          {"remaining", state == "RUNNING" ? 75 : 0},
          {"fileName", state == "IDLE" ? "" : "收纳盒-20盘.gcode.3mf"},
          {"stale", false},
          {"controllable", true},
          {"filaments", filaments},
          {"appearance", nullptr},
          {"events", json::array()}};
}

inline nlohmann::json threePrinters() {
  using nlohmann::json;
  return {{"live", true},
          {"authenticated", true},
          {"notice", "已绑定拓竹账号 138****0000"},
          {"updatedAt", "2026-12-15 22:00:00"},
          {"printers", json::array({samplePrinter("01P00A1", "A1-01", "A1", "RUNNING", 45, {"F2F2F2", "C8553D"}),
                                    samplePrinter("01P00A2", "A1-02", "A1 mini", "PAUSE", 80, {"1A1A1A"}),
                                    samplePrinter("01P00A3", "A1-03", "A1", "IDLE", 0, {"2F7D5B", "3B6FB3"})})}};
}

// The service's side: "status" answers the three printers, every printer command is accepted.
inline std::string printerService(const test::seenRequest& r) {
  if (r.target == "/desktop/v1/status") return test::reply(200, threePrinters().dump());
  if (r.target == "/desktop/v1/printer/control") return test::reply(200, R"({"ok":true})");
  return test::reply(404, R"({"error":"接口不存在"})");
}

}  // namespace sf::desktop
