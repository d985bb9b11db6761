// A Mosquitto broker standing in for a printer's MQTT service (tests/support/mqtt-broker): a TLS listener on
// 127.0.0.1 whose certificate has the printer's serial as its CN, signed by a CA made for the test, and the
// user "bblp" with a password (the printer's access code).
//
// Natively each broker is started here and stopped when its object goes away. A Windows test program runs
// under Wine and cannot start (or stop) a Linux program, so there CTest runs it inside
// `tests/support/mqtt-broker run --wine -- ...` (see tests/CMakeLists.txt), which starts one broker before it
// and names it in SF_MQTT_* environment variables; mqttBroker then describes that one. So on Windows all
// brokers of one test program are the same broker, with the serial the wrapper chose (kMqttSerial), and
// stopping it is not possible.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace sf::test {

// The serial of the broker's certificate unless a test asks for another (natively only).
inline constexpr const char* kMqttSerial = "03919A3A2200009";

class mqttBroker {
 public:
  // Natively: starts a broker with its files (certificates, password file, configuration, log) in `dir`,
  // which must exist, for `serial`, with `password` for bblp (empty: 8 random digits). On Windows: the
  // broker from the environment; `dir`, `serial` and `password` are not used.
  explicit mqttBroker(const std::filesystem::path& dir, const std::string& serial = kMqttSerial,
                      const std::string& password = {});
  ~mqttBroker();  // stops a broker it started
  mqttBroker(const mqttBroker&) = delete;
  mqttBroker& operator=(const mqttBroker&) = delete;

  bool ok() const { return port_ > 0; }
  const std::string& error() const { return error_; }  // why there is none: the script's messages

  const std::string& host() const { return host_; }  // "127.0.0.1"
  int port() const { return port_; }
  // The CA certificate (PEM) that signed the broker's certificate: a file this process can open (on
  // Windows a Z:\ path).
  const std::filesystem::path& caFile() const { return ca_; }
  const std::string& serial() const { return serial_; }      // the CN of the broker's certificate
  const std::string& user() const { return user_; }          // "bblp"
  const std::string& password() const { return password_; }  // bblp's password
  // The broker's log (every connection, subscription and refusal), for a failing test's message.
  std::string log() const;

  // Natively: stops the broker now (a printer going away); false when there is none or on Windows.
  bool stop();

 private:
  std::filesystem::path dir_, ca_;
  std::string host_, serial_, user_, password_, error_;
  int port_ = 0;
  bool started_ = false;
};

}  // namespace sf::test
