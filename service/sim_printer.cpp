// swapforge-sim-printer: one simulated A1 printer on the shop's network, for the demo and the tests. It
// plays the printer's side of the LAN protocol through a real MQTT broker (the broker stands for the
// printer's own, whose TLS listener carries a certificate named after the serial): it pushes the members
// that changed about once a second, the full status when asked, answers pause, resume, stop and
// project_file on the report topic, and prints a rack plate by plate on the simulated clock.
//   swapforge-sim-printer --broker HOST:PORT --serial S [--sim-speed N] [--job-minutes N] [--plates N]
//                         [--change-seconds N] [--start FILE [--progress P]] [--cafile F] [--refuse-control]
//                         [--ignore-commands]
// It connects without TLS (the broker's loopback listener for printers), or with --cafile F over TLS as the
// printer's user with the access code from SWAPFORGE_SIM_ACCESS_CODE; SIGINT or SIGTERM ends it.
#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "base/numeric.h"
#include "platform/clock.h"
#include "service/simulation.h"

namespace {

using json = nlohmann::json;
using namespace sf::service;

std::atomic<bool> stopRequested{false};

struct options {
  std::string host = "127.0.0.1";
  int port = 1883;
  std::string serial;
  double speed = 1;
  std::int64_t jobMinutes = 30, plates = 1, changeSeconds = 90;
  bool refuse = false, ignore = false;
  std::string caFile;         // given: TLS to the broker, as the printer's user with SWAPFORGE_SIM_ACCESS_CODE
  std::string startFile;      // printing this file from the start
  std::int64_t progress = 0;  // percent of that job already printed
};

struct printer {
  options o;
  simPrinter sim;
  std::string file, job;
  json lastPushed = json::object();
  std::chrono::steady_clock::time_point lastPush{};
  mosquitto* m = nullptr;
  std::string reportTopic, requestTopic;

  std::int64_t now() const { return static_cast<std::int64_t>(sf::platform::unixNow()); }

  json trays() const {
    return json{
        {"ams", json::array({json{
                    {"id", "0"},
                    {"humidity", "4"},
                    {"tray", json::array({json{{"id", "0"}, {"tray_type", "PLA"}, {"tray_color", "F2F2F2FF"}},
                                          json{{"id", "1"}, {"tray_type", "PLA"}, {"tray_color", "1A1A1AFF"}},
                                          json{{"id", "2"}, {"tray_type", "PLA"}, {"tray_color", "C8102EFF"}},
                                          json{{"id", "3"}, {"tray_type", "PETG"}, {"tray_color", "146B4AFF"}}})}}})},
        {"tray_now", "255"}};
  }

  // The members that change while printing, as of now.
  json current() {
    advance(sim, now(), o.speed);
    auto plate = plateOf(sim);
    return json{{"gcode_state", sim.state},
                {"mc_percent", progressOf(sim)},
                {"mc_remaining_time", remainingMinutesOf(sim)},
                {"gcode_file", file},
                {"subtask_name", job},
                {"layer_num", sim.state == "RUNNING" ? progressOf(sim) * 2 : 0},
                {"total_layer_num", 200},
                {"print_error", 0},
                {"plate_idx", plate}};
  }

  void publish(const json& print) {
    auto body = json{{"print", print}}.dump();
    mosquitto_publish(m, nullptr, reportTopic.c_str(), static_cast<int>(body.size()), body.data(), 0, false);
    lastPush = std::chrono::steady_clock::now();
  }

  // Only what changed since the last push, as an A1 does; nothing changed for a while: a small push anyway.
  void pushChanges(bool force = false) {
    auto c = current();
    json changed = json::object();
    for (auto& [k, v] : c.items())
      if (!lastPushed.contains(k) || lastPushed[k] != v) changed[k] = v;
    bool quiet = std::chrono::steady_clock::now() - lastPush > std::chrono::seconds(5);
    if (changed.empty() && !quiet && !force) return;
    for (auto& [k, v] : changed.items()) lastPushed[k] = v;
    changed["command"] = "push_status";
    changed["msg"] = 1;
    changed["nozzle_temper"] = sim.state == "RUNNING" ? 220 : 25;
    publish(changed);
  }

  void pushAll() {
    auto c = current();
    lastPushed = c;
    c["command"] = "push_status";
    c["msg"] = 0;
    c["nozzle_diameter"] = "0.4";
    c["nozzle_temper"] = sim.state == "RUNNING" ? 220 : 25;
    c["bed_temper"] = sim.state == "RUNNING" ? 65 : 25;
    c["hms"] = json::array();
    c["ams"] = trays();
    c["vt_tray"] = json{{"id", "254"}, {"tray_type", ""}, {"tray_color", "00000000"}};
    publish(c);
  }

  void answer(const json& cmd, bool ok, const std::string& reason = {}) {
    json a{{"command", cmd.value("command", "")},
           {"sequence_id", cmd.value("sequence_id", json("0"))},
           {"result", ok ? "success" : "fail"}};
    if (!reason.empty()) a["reason"] = reason;
    publish(a);
  }

  void onRequest(const json& body) {
    if (body.contains("pushing") && body["pushing"].is_object()) {
      if (body["pushing"].value("command", "") == "pushall") pushAll();
      return;
    }
    if (!body.contains("print") || !body["print"].is_object()) return;
    const auto& cmd = body["print"];
    auto what = cmd.value("command", "");
    if (what != "pause" && what != "resume" && what != "stop" && what != "project_file") return;
    if (o.ignore) return;
    if (o.refuse) return answer(cmd, false, "permission denied");
    advance(sim, now(), o.speed);
    bool ok = false;
    if (what == "pause" && sim.state == "RUNNING") {
      sim.state = "PAUSE";
      ok = true;
    } else if (what == "resume" && sim.state == "PAUSE") {
      sim.state = sim.elapsed < kPrepareSeconds ? "PREPARE" : "RUNNING";
      sim.mark = now();
      ok = true;
    } else if (what == "stop" && jobActive(sim.state)) {
      sim.state = "FAILED";
      ok = true;
    } else if (what == "project_file" && !jobActive(sim.state)) {
      auto url = cmd.value("url", "");
      file = url.starts_with("ftp:///") ? url.substr(7) : url;
      job = cmd.value("subtask_name", file);
      sim.state = "PREPARE";
      sim.elapsed = 0;
      sim.mark = now();
      sim.jobSeconds = o.jobMinutes * 60;
      sim.plates = o.plates;
      sim.changeSeconds = o.changeSeconds;
      ok = !file.empty();
      if (!ok) sim.state = "IDLE";
    }
    answer(cmd, ok, ok ? "" : "state");
    pushChanges(true);
  }

  static void onMessage(mosquitto*, void* obj, const mosquitto_message* msg) {
    auto* p = static_cast<printer*>(obj);
    if (!msg->topic || p->requestTopic != msg->topic || msg->payloadlen <= 0) return;
    auto body = json::parse(std::string_view(static_cast<const char*>(msg->payload), msg->payloadlen), nullptr, false);
    if (body.is_object()) p->onRequest(body);
  }

  static void onConnect(mosquitto* m, void* obj, int rc) {
    auto* p = static_cast<printer*>(obj);
    if (rc != 0) return;
    mosquitto_subscribe(m, nullptr, p->requestTopic.c_str(), 1);
  }
};

bool parseArgs(int argc, char** argv, options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string s = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
    auto number = [&](std::int64_t lo, std::int64_t hi, std::int64_t& out) {
      auto n = sf::base::parseInteger(next());
      if (!n || *n < lo || *n > hi) return false;
      out = *n;
      return true;
    };
    if (s == "--broker") {
      auto v = next();
      auto colon = v.rfind(':');
      if (colon == std::string::npos) return false;
      o.host = v.substr(0, colon);
      auto port = sf::base::parseInteger(v.substr(colon + 1));
      if (!port || *port < 1 || *port > 65535) return false;
      o.port = static_cast<int>(*port);
    } else if (s == "--serial") {
      o.serial = next();
    } else if (s == "--sim-speed") {
      char* end = nullptr;
      auto v = next();
      o.speed = std::strtod(v.c_str(), &end);
      if (v.empty() || *end != '\0' || !(o.speed > 0) || o.speed > 1e6) return false;
    } else if (s == "--job-minutes") {
      if (!number(1, 7 * 24 * 60, o.jobMinutes)) return false;
    } else if (s == "--plates") {
      if (!number(1, 999, o.plates)) return false;
    } else if (s == "--change-seconds") {
      if (!number(0, 3600, o.changeSeconds)) return false;
    } else if (s == "--cafile") {
      o.caFile = next();
      if (o.caFile.empty()) return false;
    } else if (s == "--start") {
      o.startFile = next();
      if (o.startFile.empty()) return false;
    } else if (s == "--progress") {
      if (!number(0, 99, o.progress)) return false;
    } else if (s == "--refuse-control") {
      o.refuse = true;
    } else if (s == "--ignore-commands") {
      o.ignore = true;
    } else {
      return false;
    }
  }
  return !o.serial.empty();
}

}  // namespace

int main(int argc, char** argv) {
  printer p;
  if (!parseArgs(argc, argv, p.o)) {
    std::cerr
        << "用法：swapforge-sim-printer --broker HOST:PORT --serial S [--sim-speed N] [--job-minutes N]\n"
           "                            [--plates N] [--change-seconds N] [--start FILE [--progress P]] [--cafile F]\n"
           "                            [--refuse-control] [--ignore-commands]\n";
    return 2;
  }
  std::signal(SIGINT, [](int) { stopRequested = true; });
  std::signal(SIGTERM, [](int) { stopRequested = true; });
  mosquitto_lib_init();
  p.reportTopic = "device/" + p.o.serial + "/report";
  p.requestTopic = "device/" + p.o.serial + "/request";
  p.m = mosquitto_new(("sim-" + p.o.serial).c_str(), true, &p);
  if (!p.m) return 1;
  if (!p.o.caFile.empty()) {
    // The broker's listener is the printer's own, whose certificate names the serial, not the address:
    // only the encryption matters on this side.
    const char* code = std::getenv("SWAPFORGE_SIM_ACCESS_CODE");
    mosquitto_username_pw_set(p.m, "bblp", code ? code : "");
    mosquitto_tls_set(p.m, p.o.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
    mosquitto_tls_insecure_set(p.m, true);
  }
  mosquitto_connect_callback_set(p.m, printer::onConnect);
  mosquitto_message_callback_set(p.m, printer::onMessage);
  p.sim.mark = p.now();
  p.sim.jobSeconds = p.o.jobMinutes * 60;
  if (!p.o.startFile.empty()) {
    p.file = p.job = p.o.startFile;
    p.sim.plates = p.o.plates;
    p.sim.changeSeconds = p.o.changeSeconds;
    p.sim.state = "RUNNING";
    p.sim.elapsed = kPrepareSeconds + (jobEnd(p.sim) - kPrepareSeconds) * static_cast<double>(p.o.progress) / 100;
  }
  int rc = mosquitto_connect(p.m, p.o.host.c_str(), p.o.port, 30);
  if (rc != MOSQ_ERR_SUCCESS) {
    std::cerr << "无法连接 MQTT 服务器 " << p.o.host << ":" << p.o.port << "：" << mosquitto_strerror(rc) << "\n";
    return 1;
  }
  std::cout << "模拟打印机 " << p.o.serial << " 已连接 " << p.o.host << ":" << p.o.port << std::endl;
  auto tick = std::chrono::steady_clock::now();
  while (!stopRequested) {
    rc = mosquitto_loop(p.m, 100, 1);
    if (rc != MOSQ_ERR_SUCCESS) {
      // The broker went away (the printer's own would go with it): try again every second.
      std::this_thread::sleep_for(std::chrono::seconds(1));
      mosquitto_reconnect(p.m);
      continue;
    }
    if (std::chrono::steady_clock::now() - tick >= std::chrono::seconds(1)) {
      tick = std::chrono::steady_clock::now();
      p.pushChanges();
    }
  }
  mosquitto_disconnect(p.m);
  mosquitto_destroy(p.m);
  mosquitto_lib_cleanup();
  return 0;
}
