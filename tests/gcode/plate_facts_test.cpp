/*
 * Parses small plate elements from XML text and checks the figures that factsOf reads from them:
 * metadata values, and one entry for each filament child in document order. Number text that
 * cannot be used, such as "abc" or "-1", has to come out as 0 and not as a failure.
 */
#include "gcode/plate_facts.h"

#include <gtest/gtest.h>

#include "xml/node.h"

namespace sf::gcode {
namespace {

TEST(plateFacts, readsTheSummaryElementAndZeroesWhatIsNoNumber) {
  auto plate = xml::parse(R"(<plate>
    <metadata key="index" value="2"/>
    <metadata key="printer_model_id" value="N1"/>
    <metadata key="nozzle_diameters" value="0.4"/>
    <metadata key="prediction" value="3725.9"/>
    <metadata key="weight" value="41.27"/>
    <filament id="1" type="PLA" color="#FFFFFF" used_m="13.50" used_g="40.27"/>
    <object identify_id="7" name="cube"/>
    <filament id="4" type="PETG" color="#0A2989FF" used_m="abc" used_g="-1"/>
  </plate>)");
  ASSERT_TRUE(plate);
  auto f = factsOf(*plate);
  EXPECT_EQ(f.seconds, 3725.9);
  // The fraction is cut, not rounded: 3725.9 gives 3725.
  EXPECT_EQ(f.wholeSeconds(), 3725);
  EXPECT_EQ(f.grams, 41.27);
  EXPECT_EQ(f.nozzle, "0.4");
  EXPECT_EQ(f.printerModel, "N1");
  ASSERT_EQ(f.filaments.size(), 2u) << "only the filament elements, in order";
  EXPECT_EQ(f.filaments[0].slot, "1");
  EXPECT_EQ(f.filaments[0].type, "PLA");
  EXPECT_EQ(f.filaments[0].color, "#FFFFFF");
  EXPECT_EQ(f.filaments[0].grams, 40.27);
  EXPECT_EQ(f.filaments[0].metres, 13.5);
  EXPECT_EQ(f.filaments[1].color, "#0A2989FF");
  EXPECT_EQ(f.filaments[1].grams, 0);
  EXPECT_EQ(f.filaments[1].metres, 0);

  // 1e300 parses as a double but lies far beyond a 64-bit integer, and such a conversion is
  // undefined in C++, so the value has to be capped first.
  auto odd =
      xml::parse(R"(<plate><metadata key="prediction" value="1e300"/><metadata key="weight" value="x"/></plate>)");
  ASSERT_TRUE(odd);
  auto g = factsOf(*odd);
  EXPECT_EQ(g.wholeSeconds(), 9'000'000'000'000'000) << "an absurd prediction stays within the integer range";
  EXPECT_EQ(g.grams, 0);
  EXPECT_TRUE(g.filaments.empty());
  EXPECT_TRUE(g.nozzle.empty());
}

}  // namespace
}  // namespace sf::gcode
