#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/files.h"
#include "platform/paths.h"
#include "support/child.h"
#include "support/temp.h"

namespace sf::platform {
namespace {

// Writes its second argument into the file named by its first: shows that arguments with spaces, quotes
// and Chinese text reach the child unchanged.
const bool kRegistered = test::registerChild("echo", [](const std::vector<std::string>& args) {
  if (args.size() != 2) return 3;
  return writeFileAtomic(toPath(args[0]), args[1]) ? 7 : 4;
});

TEST(process, argumentsArriveUnchangedAndTheExitCodeComesBack) {
  ASSERT_TRUE(kRegistered);
  test::tempDir tmp;
  const std::string texts[] = {"plain", "两个 词", "say \"hi\" \\ end\\", ""};
  for (auto& text : texts) {
    auto out = tmp / "out 文件.txt";
    EXPECT_EQ(test::runChild("echo", {fromPath(out), text}), 7) << text;
    EXPECT_EQ(test::readAll(out), text);
  }
}

TEST(process, startDetachedDoesNotWait) {
  test::tempDir tmp;
  auto r = startDetached(selfPath(), "--idle");
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  auto missing = startDetached(tmp / "no-such-program", "x");
  EXPECT_FALSE(missing);
}

TEST(paths, cacheFolderIsAbsolute) {
  auto c = cacheFolder();
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_TRUE(c->is_absolute());
  EXPECT_TRUE(selfPath().is_absolute());
  EXPECT_EQ(fromPath(toPath("切片/盘 1.gcode")), "切片/盘 1.gcode");
}

}  // namespace
}  // namespace sf::platform
