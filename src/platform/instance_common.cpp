/*
 * Hashes the folder's bytes as given, so another spelling names another instance.
 */
#include "platform/crypto.h"
#include "platform/instance.h"

namespace sf::platform {

std::string instanceName(std::string_view dataFolderUtf8) {
  return "Local\\Swapforge-" + sha256Hex(dataFolderUtf8);
}

}  // namespace sf::platform
