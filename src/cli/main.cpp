// swapforge-cli: the headless tool on the workbench's core.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/gcode_commands.h"
#include "cli/request_command.h"
#include "platform/process.h"

namespace {

constexpr const char* kUsage =
    "用法：\n"
    "  swapforge-cli --version\n"
    "  swapforge-cli convert -o OUT.gcode.3mf [--profile tk450-electric|tk450-mechanical] [--wait S] [--bed C]\n"
    "                        [--final] [--keep-head-check] [--from N] FILE.3mf[:PLATE][xCOPIES] ...\n"
    "  swapforge-cli inspect FILE.3mf\n"
    "  swapforge-cli request [--data-dir DIR] [--service URL] [--login USER] GET|POST PATH\n"
    "                        [-F name=value | -F name=@file]... [-o FILE] [--model]\n";

}  // namespace

// Picks the command from args[1] and hands over the whole list, program name included, because the
// commands look for their own arguments from index 2 on. What the command returns becomes the exit
// code.
int main(int argc, char** argv) {
  auto args = sf::platform::utf8Args(argc, argv);
  if (args.size() == 2 && (args[1] == "--version" || args[1] == "version")) {
    std::printf("swapforge-cli %s\n", SWAPFORGE_VERSION);
    return 0;
  }
  if (args.size() >= 2 && args[1] == "convert") return sf::cli::convertCommand(args);
  if (args.size() >= 2 && args[1] == "inspect") return sf::cli::inspectCommand(args);
  if (args.size() >= 2 && args[1] == "request") return sf::cli::requestCommand(args);
  // Reached with no command, an unknown one, or --version followed by more arguments. The usage
  // goes to stderr, so stdout stays empty for a caller that captures it.
  std::fputs(kUsage, stderr);
  return 2;
}
