// A sliced A1 3MF file opened for reading: the plate programs it holds, its slice summary as an element
// tree, and bounded reads of single members. This is the one place that decides which files are accepted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "xml/node.h"
#include "zip/reader.h"

namespace sf::gcode {

inline constexpr std::uint64_t kSummaryLimit = 8ull << 20;      // Metadata/slice_info.config
inline constexpr std::uint64_t kDigestLimit = 128;              // Metadata/plate_N.gcode.md5
inline constexpr std::uint64_t kRelsLimit = 2ull << 20;         // _rels/.rels
inline constexpr std::uint64_t kSideMemberLimit = 32ull << 20;  // thumbnails and plate side data
inline constexpr std::uint64_t kPreviewLimit = 4ull << 20;      // previews shown in the pages

inline constexpr std::string_view kSummaryName = "Metadata/slice_info.config";

// "Metadata/plate_N.gcode".
std::string plateProgramName(std::int64_t plate);

class archive {
 public:
  archive(archive&&) noexcept = default;
  archive& operator=(archive&&) noexcept = default;

  // Every member by exact name (pointers into the zip reader's table; emptied by close()).
  std::map<std::string, const zip::entry*, std::less<>> entries;
  // Root element of the slice summary. Callers may change the tree in place.
  xml::node config;
  // Every "plate" element of the summary by its "index": positions in config.Children.
  std::map<std::int64_t, std::size_t> plates;
  // Plate numbers that have a G-code member, ascending.
  std::vector<std::int64_t> order;

  // The member with this exact name, or null.
  const zip::entry* find(std::string_view name) const;
  // The summary element of plate n, or null.
  const xml::node* plate(std::int64_t n) const;
  xml::node* plate(std::int64_t n);

  // The container; only valid until close().
  const zip::reader& zip() const { return *zip_; }
  bool isOpen() const { return zip_.has_value(); }
  // Releases the file; the tree stays usable.
  void close();

 private:
  friend Result<archive> opened(const std::filesystem::path& path);
  archive() = default;
  std::optional<zip::reader> zip_;
};

// Opens a sliced file and checks its shape (plates present, summary readable, every plate sliced for the A1).
Result<archive> opened(const std::filesystem::path& path);

// One member read whole, refused before reading when its declared size is above limit.
Result<std::string> readZip(const archive& a, const zip::entry* member, std::uint64_t limit);

// Parses a decimal integer the way plate numbers are parsed from member names.
Result<std::int64_t> parseInteger(std::string_view text);

}  // namespace sf::gcode
