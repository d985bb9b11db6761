/*
 * Gives each test a folder of its own and moves whole files in and out as exact bytes. The tempDir
 * object owns its folder and deletes everything below it when destroyed, so it must outlive
 * whatever uses the files. Setup and file errors are thrown, while cleanup errors are dropped.
 */
#include "support/temp.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "platform/paths.h"

namespace sf::test {

tempDir::tempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int i = 0; i < 100; ++i) {
    auto candidate = base / ("sftest-" + std::to_string(rd()) + std::to_string(rd()));
    std::error_code ec;
    // Gives false when the name is already taken, so an existing folder is never adopted and the
    // loop draws a new name.
    if (std::filesystem::create_directory(candidate, ec)) {
      root_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

tempDir::~tempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::filesystem::path tempDir::operator/(std::string_view utf8) const {
  return root_ / platform::toPath(utf8);
}

std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  // Throwing keeps a missing file apart from an empty one, which returns an empty string.
  if (!in) throw std::runtime_error("cannot read " + platform::fromPath(p));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeAll(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + platform::fromPath(p));
}

std::filesystem::path dataDir() {
  return platform::toPath(SF_TEST_DATA);
}

}  // namespace sf::test
