// The printer side of the local account service: the Bambu account bindings, the simulated fleet and the
// printers on the shop's network, on their own connection to the accounts' database. Open it after `accounts`, which
// creates the users.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "service/bambu.h"
#include "service/context.h"
#include "service/fleet.h"
#include "service/lan.h"

namespace sf::service {

struct monitorOptions {
  std::function<std::int64_t()> now;  // Unix seconds; the system clock when empty
  // Simulated seconds per second. Given, it is kept in the database for the admin commands; absent, the
  // kept speed (1 at first) applies.
  std::optional<double> simSpeed;
  lanOptions lan;  // the printers on the shop's network; the printer maker's CA when caPem is empty
};

class monitor {
 public:
  ~monitor();
  monitor(const monitor&) = delete;
  monitor& operator=(const monitor&) = delete;

  static Result<std::unique_ptr<monitor>> open(const std::filesystem::path& dir, monitorOptions options = {});

  bindings& bambu() { return bambu_; }
  fleet& printers() { return fleet_; }
  // Its printers connect when the serving program calls lan().connectAll(); the admin commands never do.
  lanPrinters& lan() { return *lan_; }
  double speed() const { return c_.speed; }
  // The row id of a user by name (ignoring letter case), for the admin commands.
  Result<std::int64_t> userId(std::string_view name);

 private:
  monitor() : bambu_(c_), fleet_(c_) {}
  serviceContext c_;
  bindings bambu_;
  fleet fleet_;
  std::unique_ptr<lanPrinters> lan_;
};

}  // namespace sf::service
