// A printer's side of the LAN protocol, scripted by the test: it connects to the test broker (which stands
// for the printer's own MQTT service) as the printer's user, answers the full-status request with the status
// the test set, answers commands as told (accepting them and changing its state, refusing them, or saying
// nothing) and publishes whatever else the test wants on the report topic.
#pragma once

#include <mosquitto.h>

#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "support/mqtt_broker.h"

namespace sf::test {

class fakePrinter {
 public:
  enum class answering { accept, refuse, silent };

  fakePrinter(const mqttBroker& broker, nlohmann::json status) : status_(std::move(status)) {
    mosquitto_lib_init();
    report_ = "device/" + broker.serial() + "/report";
    request_ = "device/" + broker.serial() + "/request";
    m_ = mosquitto_new(nullptr, true, this);
    mosquitto_username_pw_set(m_, broker.user().c_str(), broker.password().c_str());
    // The broker's certificate names the serial, not 127.0.0.1: this side only needs the encryption.
    mosquitto_tls_set(m_, broker.caFile().string().c_str(), nullptr, nullptr, nullptr, nullptr);
    mosquitto_tls_insecure_set(m_, true);
    mosquitto_connect_callback_set(m_, [](mosquitto* m, void* obj, int rc) {
      auto* self = static_cast<fakePrinter*>(obj);
      if (rc == 0) mosquitto_subscribe(m, nullptr, self->request_.c_str(), 1);
      std::lock_guard lock(self->mu_);
      self->connected_ = rc == 0;
    });
    mosquitto_message_callback_set(m_, [](mosquitto*, void* obj, const mosquitto_message* msg) {
      static_cast<fakePrinter*>(obj)->onRequest(
          std::string(static_cast<const char*>(msg->payload), static_cast<std::size_t>(msg->payloadlen)));
    });
    ok_ = mosquitto_connect(m_, broker.host().c_str(), broker.port(), 30) == MOSQ_ERR_SUCCESS &&
          mosquitto_loop_start(m_) == MOSQ_ERR_SUCCESS;
    // Subscribed once connected: give it a moment so no request is missed.
    for (int i = 0; i < 100 && ok_ && !connected(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~fakePrinter() {
    mosquitto_disconnect(m_);
    mosquitto_loop_stop(m_, false);
    mosquitto_destroy(m_);
  }
  fakePrinter(const fakePrinter&) = delete;
  fakePrinter& operator=(const fakePrinter&) = delete;

  bool ok() const { return ok_ && connected(); }
  bool connected() const {
    std::lock_guard lock(mu_);
    return connected_;
  }
  void answer(answering a) {
    std::lock_guard lock(mu_);
    answering_ = a;
  }
  // The commands ("print" objects) received so far.
  std::vector<nlohmann::json> commands() const {
    std::lock_guard lock(mu_);
    return commands_;
  }
  // A push of some members, as the printer sends when they change.
  void push(nlohmann::json members) {
    members["command"] = "push_status";
    publish(nlohmann::json{{"print", members}}.dump());
  }
  void publish(const std::string& payload, const std::string& topic = {}) {
    auto t = topic.empty() ? report_ : topic;
    mosquitto_publish(m_, nullptr, t.c_str(), static_cast<int>(payload.size()), payload.data(), 0, false);
  }

 private:
  void onRequest(const std::string& text) {
    auto body = nlohmann::json::parse(text, nullptr, false);
    if (!body.is_object()) return;
    if (body.contains("pushing")) {
      nlohmann::json full;
      {
        std::lock_guard lock(mu_);
        full = status_;
      }
      push(full);
      return;
    }
    if (!body.contains("print") || !body["print"].is_object()) return;
    auto cmd = body["print"];
    answering how;
    {
      std::lock_guard lock(mu_);
      commands_.push_back(cmd);
      how = answering_;
    }
    if (how == answering::silent) return;
    nlohmann::json reply{{"command", cmd.value("command", "")},
                         {"sequence_id", cmd.value("sequence_id", "")},
                         {"result", how == answering::accept ? "SUCCESS" : "FAIL"}};
    if (how == answering::refuse) reply["reason"] = "permission denied";
    publish(nlohmann::json{{"print", reply}}.dump());
    if (how != answering::accept) return;
    static const std::map<std::string, std::string> next{
        {"pause", "PAUSE"}, {"resume", "RUNNING"}, {"stop", "FAILED"}, {"project_file", "PREPARE"}};
    auto it = next.find(cmd.value("command", ""));
    if (it == next.end()) return;
    {
      std::lock_guard lock(mu_);
      status_["gcode_state"] = it->second;
    }
    push(nlohmann::json{{"gcode_state", it->second}});
  }

  mosquitto* m_ = nullptr;
  std::string report_, request_;
  mutable std::mutex mu_;
  nlohmann::json status_;
  std::vector<nlohmann::json> commands_;
  answering answering_ = answering::accept;
  bool connected_ = false, ok_ = false;
};

}  // namespace sf::test
