// Test helpers: a temporary folder removed at the end of the test, and whole-file helpers.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sf::test {

class tempDir {
 public:
  tempDir();
  ~tempDir();
  tempDir(const tempDir&) = delete;
  tempDir& operator=(const tempDir&) = delete;

  const std::filesystem::path& path() const { return root_; }
  // A path below the folder, from a UTF-8 relative name.
  std::filesystem::path operator/(std::string_view utf8) const;

 private:
  std::filesystem::path root_;
};

std::string readAll(const std::filesystem::path& p);
void writeAll(const std::filesystem::path& p, std::string_view bytes);

// The folder of committed test data (tests/data).
std::filesystem::path dataDir();

}  // namespace sf::test
