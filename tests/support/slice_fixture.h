// Writes sliced A1 3MF files the way the slicer does, for tests and benchmarks: plate programs with
// header, config block (marker texts inside long lines), start G-code with its "M18 " line, layers with
// head-wrap detection segments, the end G-code with its finish sound; the slice summary, thumbnails
// (stored), MD5 companions (upper case, no line feed), project settings and package relationships.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sf::test {

// How the machine end sequence of a generated program is shaped.
enum class endStyle {
  finishSound,   // the A1's: finish sound between two boundary lines, then M400, M18 X Y Z, M73 P100 R0
  threeSounds,   // an extra boundary line after the section
  oneSound,      // a single boundary line: the motors-off rule decides
  motorsOffM84,  // no finish sound; "M84" releases the motors
  neither,       // no finish sound, no motors-off line, no 100 % progress
};

struct programShape {
  int layers = 5;
  int movesPerLayer = 24;
  endStyle end = endStyle::finishSound;
  bool configMarkers = true;  // config lines that hold the marker texts in the middle
  bool headWrap = true;       // a head-wrap detection segment in every layer
  int visitMoves = 9;         // pit-visit moves present on the 3rd layer (the slicer writes 9)
  int headerBlocks = 1;
  std::string extraLine;  // an extra line in the 2nd layer (empty: none)
};

struct program {
  std::string text;                       // the program with line feeds
  std::string stripped;                   // the same without the nine pit-visit moves
  std::int64_t changePoint = -1;          // in text
  std::int64_t strippedChangePoint = -1;  // in stripped
};

program makeProgram(const programShape& shape = {});
std::string toCrlf(std::string_view lf);

enum class md5Style { none, upper, upperLineFeed, lower, wrong };

struct filamentShape {
  std::string id = "1";
  std::string type = "PLA";
  std::string color = "#00AE42";
  std::string usedG = "0.23";
  std::string usedM = "0.08";
  std::optional<std::string> forObject;   // used_for_object (newer slicers only)
  std::optional<std::string> forSupport;  // used_for_support
};

struct plateShape {
  std::int64_t number = 1;
  std::optional<std::string> program;  // the member's exact bytes; default: makeProgram()
  bool crlf = false;                   // line ends of the default program
  md5Style md5 = md5Style::upper;
  bool gcode = true;                 // has a G-code member
  bool summary = true;               // has a plate element in the summary
  std::optional<std::string> index;  // index metadata text; default the number; "" leaves it out
  std::string model = "N2S";
  std::string nozzle = "0.4";
  std::string prediction = "1000";
  std::string weight = "0.23";
  std::vector<filamentShape> filaments{filamentShape{}};
  bool thumbnails = true;  // plate_N.png, plate_N_small.png, plate_no_light_N.png, top_N.png, pick_N.png
  bool sideJson = true;    // plate_N.json
};

struct sliceShape {
  std::vector<plateShape> plates{plateShape{}};
  bool summary = true;
  std::optional<std::string> summaryText;  // exact summary bytes instead of the generated one
  bool rels = true;
  std::int64_t relsPlate = 1;                                     // the plate whose thumbnails "_rels/.rels" names
  std::vector<std::pair<std::string, std::string>> extraMembers;  // written after the others
};

// The bytes of thumbnail `kind` ("plate", "small", ...) of a plate: a PNG signature and a distinct body.
std::string thumbnailBytes(std::int64_t plate, std::string_view kind);

// The slice summary the slicer would write for these plates.
std::string summaryText(const sliceShape& shape);

// Writes the file; throws std::runtime_error when the zip writer fails (a broken test setup).
void writeSlice(const std::filesystem::path& file, const sliceShape& shape);

// The bytes of a member of an archive on disk (empty when missing), for checks.
std::optional<std::string> readMember(const std::filesystem::path& file, std::string_view name);
std::vector<std::string> memberNames(const std::filesystem::path& file);

}  // namespace sf::test
