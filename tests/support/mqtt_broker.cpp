/*
 * Fills one set of connection fields in two ways chosen at compile time: from the environment on
 * Windows, and elsewhere by running the broker script with "start" and parsing what it prints. The
 * port is filled last and decides ok(), so an early return leaves it at 0 with the reason in
 * error_. Elsewhere stop() runs the script again on the same folder, and the destructor relies on
 * it.
 */
#include "support/mqtt_broker.h"

#include <cstdlib>
#include <map>
#include <sstream>

#include "support/programs.h"
#include "support/temp.h"

namespace sf::test {
namespace {

// NAME=VALUE lines as the script prints them.
std::map<std::string, std::string> parseVars(const std::string& text) {
  std::map<std::string, std::string> vars;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    // Splits at the first "=", so "A=b=c" gives "b=c" for A. Lines without one are skipped, and a
    // repeated name keeps its last value.
    if (eq != std::string::npos) vars[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return vars;
}

}  // namespace

#ifdef _WIN32

mqttBroker::mqttBroker(const std::filesystem::path&, const std::string&, const std::string&) {
  auto var = [](const char* name) {
    const char* v = std::getenv(name);
    // Building a std::string from a null pointer is not allowed, so an unset variable becomes an
    // empty one.
    return std::string(v ? v : "");
  };
  if (var("SF_MQTT_PORT").empty()) {
    error_ =
        "no broker: SF_MQTT_PORT is not set (under Wine a test program that needs one runs inside "
        "tests/support/mqtt-broker run --wine; see tests/CMakeLists.txt)";
    return;
  }
  host_ = var("SF_MQTT_HOST");
  ca_ = std::filesystem::path(var("SF_MQTT_CA"));
  serial_ = var("SF_MQTT_SERIAL");
  user_ = var("SF_MQTT_USER");
  password_ = var("SF_MQTT_PASSWORD");
  dir_ = std::filesystem::path(var("SF_MQTT_DIR"));
  port_ = std::atoi(var("SF_MQTT_PORT").c_str());
}

mqttBroker::~mqttBroker() = default;

bool mqttBroker::stop() {
  return false;
}

#else

mqttBroker::mqttBroker(const std::filesystem::path& dir, const std::string& serial, const std::string& password)
    : dir_(dir) {
  std::vector<std::string> args{"start", dir.string(), serial};
  // Left out when empty, so that the script picks the password and reports it back.
  if (!password.empty()) args.push_back(password);
  auto r = runProgram(SF_MQTT_BROKER_SCRIPT, args, "", dir);
  started_ = true;  // whatever it says: stop() finds out from the PID file
  if (r.code != 0) {
    error_ = "tests/support/mqtt-broker start failed (" + std::to_string(r.code) + "): " + r.err;
    return;
  }
  auto vars = parseVars(r.out);
  // A name the script did not print reads as an empty string here. For the port, atoi then gives
  // 0, which the check below turns into an error.
  host_ = vars["SF_MQTT_HOST"];
  ca_ = vars["SF_MQTT_CA"];
  serial_ = vars["SF_MQTT_SERIAL"];
  user_ = vars["SF_MQTT_USER"];
  password_ = vars["SF_MQTT_PASSWORD"];
  port_ = std::atoi(vars["SF_MQTT_PORT"].c_str());
  if (port_ <= 0) error_ = "tests/support/mqtt-broker start printed no port: " + r.out + r.err;
}

mqttBroker::~mqttBroker() {
  stop();
}

bool mqttBroker::stop() {
  if (!started_) return false;
  // Cleared before the script runs, so the destructor does nothing after an explicit stop().
  started_ = false;
  auto r = runProgram(SF_MQTT_BROKER_SCRIPT, {"stop", dir_.string()}, "", dir_);
  return r.code == 0;
}

#endif

std::string mqttBroker::log() const {
  std::error_code ec;
  // readAll throws on a missing file, and a log wanted for a failure message should come back
  // empty instead.
  if (dir_.empty() || !std::filesystem::exists(dir_ / "mosquitto.log", ec)) return {};
  return readAll(dir_ / "mosquitto.log");
}

}  // namespace sf::test
