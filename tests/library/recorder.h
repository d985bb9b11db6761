// The program the opener tests choose: this test program copied under the name kRecorderName. Started
// that way it records its arguments in kRecordFile beside itself and ends, instead of running the tests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sf::test {

inline constexpr const char* kRecorderName = "记录器.exe";
inline constexpr const char* kRecordFile = "opened.txt";

// Copies this test program into `folder` as the recorder and gives its path.
std::filesystem::path makeRecorder(const std::filesystem::path& folder);

// The arguments the recorder in `folder` was started with, one per line; waits up to a minute for them.
std::optional<std::string> recordedArgs(const std::filesystem::path& folder);

}  // namespace sf::test
