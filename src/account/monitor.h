// The printer monitor cache: the last "status" answer of the account service and when it was fetched.
// The answer stays as the service sent it (pages show members this program does not interpret); these
// accessors are the one place that spells the members the workbench reads.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace sf::account {

struct monitorCache {
  nlohmann::json answer = nlohmann::json::object();  // the "status" answer, an object

  // The printer states are current (batch matching runs only then).
  bool live() const;
  // A Bambu Lab account is bound to the workbench account.
  bool authenticated() const;
  // The printers of the bound account (objects only, in order).
  std::vector<const nlohmann::json*> printers() const;
  std::string notice() const;
  std::string updatedAt() const;
};

}  // namespace sf::account
