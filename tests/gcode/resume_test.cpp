// Printing a rack again from plate N: the new program is the original program from the start of plate N,
// byte for byte. Checked exactly: the plates before N exported alone with a change after their last plate,
// the line feed that separates two plates, and the resumed program give the original program.
#include "gcode/resume.h"

#include <gtest/gtest.h>

#include "support/slice_fixture.h"
#include "support/temp.h"

namespace sf::gcode {
namespace {

using test::plateShape;

struct resumeCase {
  const char* what;
  std::vector<std::int64_t> copies;  // of plates 1, 2 and 3 of the fixture, in that order; 0 leaves one out
  std::int64_t from;
  bool final;
  std::vector<std::int64_t> rest;  // the copies of the remaining jobs, in order
};

TEST(resume, theNewProgramIsTheOriginalFromPlateN) {
  test::tempDir dir;
  auto in = dir / "rack.3mf";
  test::writeSlice(in, {.plates = {plateShape{.number = 1, .prediction = "1800"},
                                   plateShape{.number = 2, .program = test::makeProgram({.layers = 3}).text},
                                   plateShape{.number = 3, .program = test::makeProgram({.layers = 7}).text}}});
  const resumeCase cases[] = {
      {"one row of many copies, inside it", {6, 0, 0}, 4, false, {3}},
      {"several rows, at a row boundary", {2, 3, 1}, 3, false, {3, 1}},
      {"several rows, inside a row", {2, 3, 1}, 4, true, {2, 1}},
      {"from the first plate", {2, 3, 0}, 1, false, {2, 3}},
      {"only the last plate", {2, 3, 1}, 6, false, {1}},
      {"the last plate with a final change", {2, 3, 1}, 6, true, {1}},
  };
  std::filesystem::create_directories(dir / "out");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<job> jobs;
    for (std::int64_t plate = 1; plate <= 3; ++plate)
      if (c.copies[plate - 1] > 0) jobs.push_back({in, plate, c.copies[plate - 1]});
    options o{.profile = "tk450-electric", .finalSwap = c.final, .waitSeconds = 30};
    auto rest = fromPlate(jobs, c.from);
    ASSERT_TRUE(rest) << rest.error().message;
    std::vector<std::int64_t> copies;
    for (const auto& j : *rest) copies.push_back(j.Copies);
    EXPECT_EQ(copies, c.rest);
    EXPECT_EQ(plateTotal(*rest), plateTotal(jobs) - (c.from - 1));

    auto file = [&](const char* name) { return dir / ("out/" + std::to_string(++n) + name + ".gcode.3mf"); };
    auto original = file("original"), resumed = file("resumed");
    ASSERT_TRUE(convert(jobs, o, original));
    ASSERT_TRUE(convert(*rest, o, resumed));
    auto whole = test::readMember(original, "Metadata/plate_1.gcode").value();
    auto tail = test::readMember(resumed, "Metadata/plate_1.gcode").value();
    std::string head;
    if (c.from > 1) {
      // The plates before N, exported alone, end with the change that leads to plate N.
      auto before = fromPlate(jobs, 1).value();
      std::int64_t keep = c.from - 1;
      std::vector<job> firstPart;
      for (auto j : before) {
        if (keep == 0) break;
        j.Copies = std::min(j.Copies, keep);
        keep -= j.Copies;
        firstPart.push_back(j);
      }
      auto o2 = o;
      o2.finalSwap = true;
      auto prefix = file("prefix");
      ASSERT_TRUE(convert(firstPart, o2, prefix));
      head = test::readMember(prefix, "Metadata/plate_1.gcode").value();
    }
    std::string joined = head.empty() ? tail : head + "\n" + tail;
    EXPECT_EQ(joined.size(), whole.size());
    EXPECT_TRUE(whole == joined);
  }
}

TEST(resume, aPlateOutsideTheRackIsRefused) {
  std::vector<job> jobs{{"a.3mf", 1, 2}, {"a.3mf", 2, 3}};
  for (std::int64_t n : {0, -1, 6, 1000}) {
    auto r = fromPlate(jobs, n);
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().message, "续打盘号应为 1 至 5");
  }
}

}  // namespace
}  // namespace sf::gcode
