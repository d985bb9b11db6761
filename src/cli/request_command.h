// The request command of swapforge-cli: one navigation or download through the in-process request bridge.
// Takes the whole argument list (program name and command first) and returns the process exit code.
#pragma once

#include <string>
#include <vector>

namespace sf::cli {

int requestCommand(const std::vector<std::string>& args);

}  // namespace sf::cli
