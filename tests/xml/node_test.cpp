// Element tree: reading a slice summary, the lookups and edits, and writing the tree back.
#include "xml/node.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp.h"
#include "xml/tokenizer.h"
#include "xml/writer.h"

namespace sf::xml {
namespace {

// The shape an A1 slice summary has: header items, then per plate its metadata, objects, filaments, the
// odd warning element (space before "=", two before "/>") and a layer list that we never read.
std::string sliceSummary() {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<config>\n"
      "  <header>\n"
      "    <header_item key=\"X-BBL-Client-Type\" value=\"slicer\"/>\n"
      "    <header_item key=\"X-BBL-Client-Version\" value=\"02.00.01.50\"/>\n"
      "  </header>\n";
  // Plates 1 and 3 leave a gap, so the index metadata can be told from the position: plate 3 is
  // the third child of config, after the header and plate 1. The number also feeds prediction and
  // identify_id, giving 1234 and 401 for plate 1, and 3234 and 403 for plate 3.
  for (int plate : {1, 3}) {
    std::string n = std::to_string(plate);
    s +=
        "  <plate>\n"
        "    <metadata key=\"index\" value=\"" +
        n +
        "\"/>\n"
        "    <metadata key=\"extruder_type\" value=\"0\"/>\n"
        "    <metadata key=\"nozzle_volume_type\" value=\"0\"/>\n"
        "    <metadata key=\"printer_model_id\" value=\"N2S\"/>\n"
        "    <metadata key=\"nozzle_diameters\" value=\"0.4\"/>\n"
        "    <metadata key=\"timelapse_type\" value=\"0\"/>\n"
        "    <metadata key=\"prediction\" value=\"" +
        std::to_string(1000 * plate + 234) +
        "\"/>\n"
        "    <metadata key=\"weight\" value=\"0.23\"/>\n"
        "    <metadata key=\"outside\" value=\"false\"/>\n"
        "    <metadata key=\"support_used\" value=\"false\"/>\n"
        "    <metadata key=\"label_object_enabled\" value=\"true\"/>\n"
        "    <metadata key=\"filament_maps\" value=\"1 1\"/>\n"
        "    <object identify_id=\"" +
        std::to_string(400 + plate) +
        "\" name=\"支架 &amp; 卡扣.stl\" skipped=\"false\" />\n"
        "    <filament id=\"1\" tray_info_idx=\"GFA00\" type=\"PLA\" color=\"#00AE42\" used_m=\"0.08\" used_g=\"0.23\" "
        "group_id=\"0\" nozzle_diameter=\"0.40\" volume_type=\"Standard\" used_for_object=\"true\" "
        "used_for_support=\"false\" total_load_time=\"0\" total_unload_time=\"0\"/>\n"
        "    <warning msg=\"bed_temperature_too_high_than_filament\" level=\"1\" error_code =\"1000C001\"  />\n"
        "    <layer_filament_lists>\n"
        "      <layer_filament_list filament_list=\"0\" layer_ranges=\"0 24\" />\n"
        "    </layer_filament_lists>\n"
        "  </plate>\n";
  }
  return s + "</config>\n";
}

TEST(XmlTree, SliceSummaryParses) {
  auto config = parse(sliceSummary());
  ASSERT_TRUE(config) << config.error().message;
  EXPECT_EQ(config->XMLName, (name{"", "config"}));
  ASSERT_EQ(config->Children.size(), 3u);
  const node& plate = config->Children[2];
  EXPECT_EQ(plate.XMLName.Local, "plate");
  EXPECT_EQ(plate.meta("index"), "3");
  EXPECT_EQ(plate.meta("prediction"), "3234");
  EXPECT_EQ(plate.meta("printer_model_id"), "N2S");
  EXPECT_EQ(plate.meta("Index"), "");    // exact, case included
  EXPECT_EQ(config->meta("index"), "");  // children only, not descendants

  // Twelve metadata items take positions 0 to 11, followed by object 12, filament 13, warning 14
  // and the layer list 15. An element added to sliceSummary() shifts these fixed positions.
  ASSERT_EQ(plate.Children.size(), 16u);
  EXPECT_EQ(plate.Children[12].attr("name"), "支架 & 卡扣.stl");
  const node& filament = plate.Children[13];
  EXPECT_EQ(filament.attr("color"), "#00AE42");
  EXPECT_EQ(filament.attr("used_g"), "0.23");
  // An absent attribute reads as an empty string, so a caller can't tell it from one that is
  // present but empty.
  EXPECT_EQ(filament.attr("missing"), "");
  EXPECT_EQ(filament.Attr.size(), 13u);
  EXPECT_EQ(filament.Attr[12].Name.Local, "total_unload_time");  // document order kept
  const node& warning = plate.Children[14];
  EXPECT_EQ(warning.XMLName.Local, "warning");
  EXPECT_EQ(warning.attr("error_code"), "1000C001");
  EXPECT_EQ(warning.Attr.size(), 3u);
  EXPECT_EQ(plate.Children[15].Children.at(0).attr("layer_ranges"), "0 24");
  // Text is all character data directly inside, the indentation between children included.
  EXPECT_EQ(config->Children[0].Text, "\n    \n    \n  ");
}

TEST(XmlTree, LookupsTakeTheFirstMatchByLocalName) {
  // Neither p nor x is declared with xmlns, and parsing still succeeds. p:k and k also count as
  // different attributes, or the duplicate check would reject the element.
  auto n = parse(
      "<plate p:k='prefixed' k='plain'>"
      "<metadata value='no key'/><metadata key='a'/><metadata key='a' value='second'/>"
      "<other key='b' value='not metadata'/><x:metadata key='b' value='prefixed'/></plate>");
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(n->attr("k"), "prefixed");
  EXPECT_EQ(n->meta("a"), "");  // the first match has no value; the second is not consulted
  // The element named other has the key but the wrong name and is passed over; x:metadata matches
  // because the prefix is ignored.
  EXPECT_EQ(n->meta("b"), "prefixed");
  // The first metadata has no key attribute at all. It must not match an empty key, or this would
  // return "no key".
  EXPECT_EQ(n->meta(""), "");

  // set picks its target as attr does, by local name, so it changes p:k, keeps the prefix and
  // leaves the later plain k alone.
  n->set("k", "changed");
  EXPECT_EQ(n->Attr[0].Name, (name{"p", "k"}));
  EXPECT_EQ(n->Attr[0].Value, "changed");
  EXPECT_EQ(n->Attr[1].Value, "plain");
  n->set("new", "1");
  EXPECT_EQ(n->Attr.back(), (attribute{{"", "new"}, "1"}));
}

TEST(XmlTree, PutChangesInPlaceOrAppends) {
  auto plate = parse("<plate><metadata key='weight' value='1'/><filament id='1'/></plate>");
  ASSERT_TRUE(plate);
  plate->put("weight", "2.5");
  // No metadata has this key yet, so the new element goes to the very end, after filament rather
  // than next to the other metadata.
  plate->put("index", "1");
  EXPECT_EQ(write(*plate),
            "<plate><metadata key=\"weight\" value=\"2.5\"></metadata><filament id=\"1\"></filament>"
            "<metadata key=\"index\" value=\"1\"></metadata></plate>");
  // This put finds the element that the earlier one appended; the count stays at 3.
  plate->put("index", "2");
  EXPECT_EQ(plate->Children.size(), 3u);
  EXPECT_EQ(plate->meta("index"), "2");
}

TEST(XmlWriter, WritesChildrenThenTextWithExplicitEndTags) {
  // The same characters are put in an attribute and in the text because the escaping differs. A
  // raw tab or line feed in an attribute would be read back as a space, so both become references
  // there, while text keeps them. A raw carriage return would turn into a line feed in text, so it
  // is a reference in both places. Only the attribute escapes the double quote that delimits it.
  node root{{"", "config"}, {{{"", "a"}, "x&<>\"'\t\n\r y"}}, {}, "t&<>\"'\r\n\tz"};
  root.Children.push_back(node{{"p", "item"}, {{{"xmlns", "p"}, "urn:p"}}, {}, {}});
  root.Children.push_back(node{{"", "metadata"}, {{{"", "key"}, "a"}, {{"", "value"}, "b"}}, {}, {}});
  std::string out = write(root);
  EXPECT_EQ(out,
            "<config a=\"x&amp;&lt;&gt;&quot;'&#x9;&#xA;&#xD; y\"><p:item xmlns:p=\"urn:p\"></p:item>"
            "<metadata key=\"a\" value=\"b\"></metadata>t&amp;&lt;&gt;\"'&#xD;\n\tz</config>");
  auto back = parse(out);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, root);
}

TEST(XmlWriter, ReplacesWhatXmlCannotHold) {
  // The length 7 is needed because the text holds a NUL byte. C3 lacks its continuation byte, so
  // it is replaced and the "(" after it stays; NUL gets one replacement, and the three bytes of
  // U+FFFE together get one.
  node root{{"", "a"}, {{{"", "v"}, "\x01ok\xFF"}}, {}, std::string("\xC3(\0\xEF\xBF\xBE.", 7)};
  std::string out = write(root);
  EXPECT_EQ(out, "<a v=\"\uFFFDok\uFFFD\">\uFFFD(\uFFFD\uFFFD.</a>");
  EXPECT_TRUE(parse(out));
}

TEST(XmlWriter, SummaryRoundTripIsStable) {
  auto first = parse(sliceSummary());
  ASSERT_TRUE(first);
  // Writing puts an element's text after its children, so this differs from the input in layout.
  // The tree keeps no text positions, which is why parsing it again can still give an equal tree.
  std::string once = write(*first);
  EXPECT_FALSE(once.starts_with("<?xml"));
  EXPECT_NE(once.find("<warning msg=\"bed_temperature_too_high_than_filament\" level=\"1\" "
                      "error_code=\"1000C001\"></warning>"),
            std::string::npos);
  // The two runs of indentation around the single child were joined into one Text when parsed, and
  // they come out together behind it.
  EXPECT_NE(once.find("<layer_filament_lists><layer_filament_list filament_list=\"0\" layer_ranges=\"0 24\">"
                      "</layer_filament_list>\n      \n    </layer_filament_lists>"),
            std::string::npos);
  auto second = parse(once);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(write(*second), once);
}

// The property the fuzz target checks, replayed over every input it ever broke: strict inputs that parse
// must survive write + parse unchanged; every input must run the lenient tokenizer to an end or an error.
TEST(XmlRegressions, FuzzFindingsStayFixed) {
  auto folder = test::dataDir() / "xml" / "regress";
  // A missing folder fails the test here instead of letting it pass with nothing replayed.
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ++files;
    std::string bytes = test::readAll(entry.path());
    SCOPED_TRACE(entry.path().filename().string());
    // An input that strict parsing rejects is no failure; it just skips the round trip and goes on
    // to the lenient run.
    if (auto tree = parse(bytes)) {
      std::string once = write(*tree);
      auto again = parse(once);
      ASSERT_TRUE(again) << again.error().message;
      EXPECT_EQ(*again, *tree);
      EXPECT_EQ(write(*again), once);
    }
    tokenizer lenient(bytes, mode::lenient);
    for (std::size_t steps = 0; steps <= 2 * bytes.size() + 2; ++steps) {
      auto t = lenient.next();
      if (!t || t->kind == tokenKind::end) break;
      // Depth is checked after each token, so going over the limit shows even if the input ends in
      // an error later.
      ASSERT_LE(lenient.depth(), kMaxDepth);
    }
  }
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace sf::xml
