// Tests that need a second process start their own test program again in "child" mode: a registered
// function runs instead of the tests and its return value becomes the exit code.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace sf::test {

using childMain = std::function<int(const std::vector<std::string>& args)>;

// Registers a child entry point under a name (use at namespace scope through a static variable).
bool registerChild(const std::string& name, childMain fn);

// Runs this test program as a child with that name and arguments; waits and returns its exit code.
int runChild(const std::string& name, const std::vector<std::string>& args);

}  // namespace sf::test
