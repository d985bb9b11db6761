/*
 * Follows an error from the function that makes it, through TRY, to the caller, and checks that a
 * false INVARIANT ends the process with its condition in the output.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace sf {
namespace {

Result<int> damaged() {
  return fail(errorKind::corrupt, "坏了", 7);
}

Result<int> passesOn() {
  // On failure TRY returns the error from here, so the addition is not reached.
  int v = TRY(damaged());
  return v + 1;
}

TEST(error, kindAndDetailTravelThroughTry) {
  auto r = passesOn();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(errorKind::corrupt));
  EXPECT_EQ(r.error().code, 7);
  EXPECT_EQ(r.error().message, "坏了");
  EXPECT_TRUE(fail("x", 404).error().is(errorKind::failed)) << "a status alone is not a kind";
}

#ifndef _WIN32
TEST(errorDeathTest, aBrokenInvariantStopsAndNamesTheCondition) {
  int slots = 2;
  INVARIANT(slots == 2);  // holds: nothing happens
  EXPECT_DEATH(INVARIANT(slots < 2), "invariant broken: slots < 2");
}
#endif

}  // namespace
}  // namespace sf
