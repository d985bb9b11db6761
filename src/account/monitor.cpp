#include "account/monitor.h"

#include "doc/values.h"

namespace sf::account {

bool monitorCache::live() const { return doc::at(answer, "live") == true; }

bool monitorCache::authenticated() const { return doc::at(answer, "authenticated") == true; }

std::vector<const nlohmann::json*> monitorCache::printers() const { return doc::rows(doc::at(answer, "printers")); }

std::string monitorCache::notice() const { return doc::str(doc::at(answer, "notice")); }

std::string monitorCache::updatedAt() const { return doc::str(doc::at(answer, "updatedAt")); }

}  // namespace sf::account
