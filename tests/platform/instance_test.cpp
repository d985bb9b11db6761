#include "platform/instance.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/paths.h"
#include "support/child.h"
#include "support/temp.h"

namespace sf::platform {
namespace {

// A second process tries to take the lock of the folder it is given: exit 0 when it became the first
// holder, 1 when another process holds it, 2 on failure.
const bool kRegistered = test::registerChild("instance", [](const std::vector<std::string>& args) {
  auto r = single(toPath(args.at(0)));
  if (!r) return 2;
  return *r ? 0 : 1;
});

TEST(instance, nameIsPerDataFolder) {
  auto a = instanceName("C:\\Users\\甲\\AppData\\Local\\Orvane\\Swapforge");
  auto b = instanceName("C:\\Users\\乙\\AppData\\Local\\Orvane\\Swapforge");
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.starts_with("Local\\Swapforge-"));
  EXPECT_EQ(a.size(), std::string("Local\\Swapforge-").size() + 64);
  EXPECT_EQ(instanceName("x"), "Local\\Swapforge-2d711642b726b04401627ca9fbac32f5c8530fb1903cc4db02258717921a4881");
}

TEST(instance, heldByOneProcessRefusedToASecond) {
  ASSERT_TRUE(kRegistered);
  test::tempDir tmp;
  auto other = tmp / "其他 用户";
  std::filesystem::create_directories(other);

  // Before this process holds it, a child is the first holder (and releases it by exiting).
  EXPECT_EQ(test::runChild("instance", {fromPath(tmp.path())}), 0);

  auto first = single(tmp.path());
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(*first);
  EXPECT_EQ(test::runChild("instance", {fromPath(tmp.path())}), 1) << "a second process is refused";
  EXPECT_EQ(test::runChild("instance", {fromPath(other)}), 0) << "another data folder has its own lock";
}

}  // namespace
}  // namespace sf::platform
