/*
 * Lets the test program stand in for an external program: copied under another name and started,
 * it writes its arguments to a file and exits. A test calls makeRecorder, has the copy started,
 * then calls recordedArgs, which polls for the file and deletes the copy. The two processes share
 * only that folder.
 */
#include "recorder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace sf::test {

namespace {

// Runs before the first test: a program named like the recorder writes its arguments and ends at once.
class recorderMode : public testing::Environment {
 public:
  // An ordinary test run returns at the name check and goes on to the tests.
  void SetUp() override {
    auto self = platform::selfPath();
    if (platform::fromPath(self.filename()) != kRecorderName) return;
    auto raw = testing::internal::GetArgvs();
    // These pointers refer to the strings in raw, which must outlive the conversion below.
    std::vector<char*> argv;
    for (auto& a : raw) argv.push_back(a.data());
    auto args = platform::utf8Args(static_cast<int>(argv.size()), argv.data());
    std::string text;
    for (std::size_t i = 1; i < args.size(); ++i) text += args[i] + "\n";
    // The atomic write keeps the polling process from reading half a file.
    auto written = platform::writeFileAtomic(self.parent_path() / platform::toPath(kRecordFile), text);
    // Ends the process before a test can run; code 3 reports a failed write.
    std::_Exit(written ? 0 : 3);
  }
};

// Initialised before main, so the environment is registered in time; the test framework then owns
// and deletes it.
const auto* registered = testing::AddGlobalTestEnvironment(new recorderMode);

}  // namespace

std::filesystem::path makeRecorder(const std::filesystem::path& folder) {
  auto target = folder / platform::toPath(kRecorderName);
  std::error_code ec;
  std::filesystem::copy_file(platform::selfPath(), target, std::filesystem::copy_options::overwrite_existing, ec);
  EXPECT_FALSE(ec) << ec.message();
  std::filesystem::permissions(target, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add, ec);
  return target;
}

std::optional<std::string> recordedArgs(const std::filesystem::path& folder) {
  auto file = folder / platform::toPath(kRecordFile);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto text = platform::readFile(file, 1 << 20)) {
      // The recorder may still be ending; a running program cannot be deleted on Windows.
      auto program = folder / platform::toPath(kRecorderName);
      // Uses what is left of the same minute, so a copy that cannot be deleted does not extend the
      // wait.
      while (!platform::removeFile(program) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      return *text;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

}  // namespace sf::test
