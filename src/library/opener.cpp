/*
 * Stores the path of an opening program in a small file and uses it to open finished outputs. The
 * path is tested when it is chosen and again before each start, since the file can change in
 * between. With no stored path, opening falls through to the system's default program, so a
 * missing choice is not an error.
 */
#include "library/opener.h"

#include "base/utf8.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "store/files.h"
#include "store/import.h"

namespace sf::library {

namespace {

// Far more than any path; the file is written by the program picker, but could be edited by hand.
constexpr std::uint64_t kOpenerLimit = 64 * 1024;

bool hasExtension(const std::filesystem::path& p, std::string_view ext) {
  return base::equalFold(platform::fromPath(p.extension()), ext);
}

}  // namespace

bool acceptableOpener(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  auto program = platform::toPath(path);
  // Only the last extension counts: "C:\a\tool.exe.txt" yields ".txt" and is refused, as is the
  // relative "tool.exe".
  return program.is_absolute() && hasExtension(program, ".exe");
}

Result<void> chooseOpener(const std::filesystem::path& dataFolder, std::string_view path) {
  if (!path.empty() && !acceptableOpener(path)) return fail("请选择应用程序 .exe");
  // An empty choice is written as an empty file, which openerPath reads back as "no program
  // chosen".
  return store::atomic(dataFolder / platform::toPath(kOpenerFile), path);
}

std::string openerPath(const std::filesystem::path& dataFolder) {
  auto text = platform::readFile(dataFolder / platform::toPath(kOpenerFile), kOpenerLimit);
  return text ? *text : std::string();
}

std::string openerName(const std::filesystem::path& dataFolder) {
  auto path = openerPath(dataFolder);
  if (path.empty()) return "系统默认程序";
  return store::uploadName(path);
}

Result<void> openProduct(const std::filesystem::path& dataFolder, const std::filesystem::path& output) {
  auto opener = openerPath(dataFolder);
  if (opener.empty()) return openOutput(output);
  // The stored text is used untrimmed, so a line break added after ".exe" by hand ends up in the
  // extension and is refused here.
  if (!acceptableOpener(opener)) return fail("请重新选择打开程序");
  if (!output.is_absolute() || !hasExtension(output, ".3mf")) return fail("成品位置无效");
  return platform::startDetached(platform::toPath(opener), platform::fromPath(output));
}

Result<void> openOutput(const std::filesystem::path& path) {
  if (!path.is_absolute() || !hasExtension(path, ".3mf")) return fail("请选择已生成的 3MF 成品文件");
  auto opened = platform::openWithDefault(path);
  if (!opened)
    return fail(errorKind::system, "系统无法打开 3MF 文件（" + std::to_string(opened.error().code) + "）",
                opened.error().code);
  return {};
}

}  // namespace sf::library
