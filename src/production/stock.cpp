#include "production/stock.h"

namespace sf::production {

Result<void> reserve(store::state&, nlohmann::json&) {
  return {};
}

}  // namespace sf::production
