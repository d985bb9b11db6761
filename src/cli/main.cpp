// swapforge-cli: the headless tool on the workbench's core.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/process.h"

namespace {

constexpr const char* kUsage =
    "用法：\n"
    "  swapforge-cli --version\n";

}  // namespace

int main(int argc, char** argv) {
  auto args = sf::platform::utf8Args(argc, argv);
  if (args.size() == 2 && (args[1] == "--version" || args[1] == "version")) {
    std::printf("swapforge-cli %s\n", SWAPFORGE_VERSION);
    return 0;
  }
  std::fputs(kUsage, stderr);
  return 2;
}
