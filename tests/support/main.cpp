// Test program entry: runs a registered child entry point when started as "--child NAME ARGS...", the
// tests otherwise.
#include <gtest/gtest.h>

#include <map>

#include "platform/paths.h"
#include "platform/process.h"
#include "support/child.h"

namespace sf::test {
namespace {
std::map<std::string, childMain>& children() {
  static std::map<std::string, childMain> m;
  return m;
}
}  // namespace

bool registerChild(const std::string& name, childMain fn) {
  children()[name] = std::move(fn);
  return true;
}

int runChild(const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> all{"--child", name};
  all.insert(all.end(), args.begin(), args.end());
  auto r = platform::runAndWait(platform::selfPath(), all);
  return r ? *r : -1;
}

}  // namespace sf::test

int main(int argc, char** argv) {
  auto args = sf::platform::utf8Args(argc, argv);
  if (args.size() == 2 && args[1] == "--idle") return 0;  // a program that starts and ends at once
  if (args.size() >= 3 && args[1] == "--child") {
    auto& m = sf::test::children();
    auto it = m.find(args[2]);
    if (it == m.end()) return 125;
    return it->second(std::vector<std::string>(args.begin() + 3, args.end()));
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
