// The printers of the shop's network (LAN mode), per workbench account: added by address, serial and LAN
// access code, kept in the service database, each reached through one connection shared by every account
// that added it (a printer serves only a few clients). "status" shows them beside the account's other
// printers with the same members; "printer/control" drives them with the printer's own commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"
#include "service/context.h"
#include "service/fleet.h"
#include "service/lan_link.h"

namespace sf::service {

struct lanOptions {
  std::string caPem;  // the CA certificates printers must chain to: the printer maker's unless a setting names others
  lan::linkTimings timings;
  std::chrono::milliseconds checkLimit{10'000};    // adding: how long the printer has to answer
  std::chrono::milliseconds commandLimit{10'000};  // pause, resume, stop
  std::chrono::milliseconds startLimit{20'000};    // start: the printer prepares before it reports printing
};

struct newLanPrinter {
  std::string name, address, serial, accessCode;
};

// Each account may add this many.
inline constexpr std::size_t kMaxLanPrinters = 64;

// Failures carry an HTTP status and the Chinese message for the user, as the fleet's do.
class lanPrinters {
 public:
  lanPrinters(serviceContext& c, lanOptions options);
  ~lanPrinters();
  lanPrinters(const lanPrinters&) = delete;
  lanPrinters& operator=(const lanPrinters&) = delete;

  static Result<void> createTables(serviceContext& c);
  // Connects to every stored printer.
  Result<void> connectAll();

  // Checks the connection (address, certificate, access code, a status) before the printer is kept;
  // returns its key (the serial).
  Result<std::string> add(std::int64_t user, const newLanPrinter& wanted);
  Result<void> remove(std::int64_t user, std::string_view key);
  // Whether `key` names one of the user's LAN printers.
  Result<bool> owns(std::int64_t user, std::string_view key);

  // The user's LAN printers as "status" reports them.
  Result<nlohmann::json> status(std::int64_t user);
  // Returns the state after the command.
  Result<std::string> control(std::int64_t user, const printerCommand& cmd);
  Result<void> appearance(std::int64_t user, std::string_view key, std::string_view settings);

 private:
  std::shared_ptr<lan::printerLink> linkFor(const std::string& serial);
  serviceContext& c_;
  lanOptions options_;
  std::mutex linksMu_;
  std::map<std::string, std::shared_ptr<lan::printerLink>> links_;  // by serial
};

}  // namespace sf::service
