// One connection to an A1 printer on the shop's network: MQTT 3.1.1 over TLS to the printer's own broker
// (port 8883, user "bblp", the LAN access code as password), through libmosquitto with an OpenSSL context
// of ours. The certificate must chain to the printer maker's CA (or the CA a setting names) and carry the
// printer's serial as its name; verification is never switched off. The link runs its own thread:
// connects, asks for the full status, merges the pushes, reconnects with a growing delay when the
// connection is lost, and confirms commands by the printer's answer or the state they cause.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace sf::service::lan {

struct linkTarget {
  std::string host;
  int port = 8883;
  std::string serial;
  std::string accessCode;  // kept in memory and sent to this printer only
  std::string caPem;       // the CA certificates the printer's certificate must chain to
};

struct linkTimings {
  std::chrono::seconds keepAlive{60};     // MQTT keep-alive; also how long a silent printer stays live
  std::chrono::seconds reconnectMax{60};  // the longest wait between two connection attempts
};

// Why the link has not heard the printer.
enum class linkProblem {
  none,
  unreachable,           // no connection to the address (or nothing answered there)
  certificateAuthority,  // the certificate is not from the trusted CA
  certificateName,       // the certificate is for another serial
  accessCode,            // CONNECT refused as not authorised
  refused,               // CONNECT refused otherwise (the printer serves only a few clients)
  noAnswer,              // connected, but no status came
};

struct linkState {
  bool live = false;       // connected and heard from lately
  bool everHeard = false;  // a status arrived since the link started
  linkProblem problem = linkProblem::none;
  nlohmann::json merged = nlohmann::json::object();  // the merged "print" status
};

enum class commandOutcome { accepted, refused, unanswered, offline };

class printerLink {
 public:
  printerLink(linkTarget target, linkTimings timings);
  ~printerLink();
  printerLink(const printerLink&) = delete;
  printerLink& operator=(const printerLink&) = delete;

  const linkTarget& target() const;
  linkState state() const;
  // Waits until the printer's full status arrived, a definite refusal came (certificate, access code), or
  // `limit` passed; returns the problem, none once the printer's state is known.
  linkProblem waitFirst(std::chrono::milliseconds limit);
  // Sends a "print" command (the members besides "sequence_id") with QoS 1 and waits up to `limit` for the
  // printer's answer with the same sequence id or for `reached` to hold of the merged status.
  commandOutcome command(nlohmann::json print, const std::function<bool(const nlohmann::json&)>& reached,
                         std::chrono::milliseconds limit, std::string* reason = nullptr);

  struct impl;  // public for the TLS callback that reports certificate errors to its link

 private:
  std::unique_ptr<impl> p_;
};

}  // namespace sf::service::lan
