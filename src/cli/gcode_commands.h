// The G-code commands of swapforge-cli. Each takes the whole argument list (program name and command
// first) and returns the process exit code; failures print the Chinese message to stderr.
#pragma once

#include <string>
#include <vector>

namespace sf::cli {

int convertCommand(const std::vector<std::string>& args);
int inspectCommand(const std::vector<std::string>& args);

}  // namespace sf::cli
