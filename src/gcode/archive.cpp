#include "gcode/archive.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <regex>

#include "base/numeric.h"
#include "base/patterns.h"
#include "base/utf8.h"

namespace sf::gcode {

std::string plateProgramName(std::int64_t plate) {
  return "Metadata/plate_" + std::to_string(plate) + ".gcode";
}

const zip::entry* archive::find(std::string_view name) const {
  auto it = entries.find(name);
  return it == entries.end() ? nullptr : it->second;
}

const xml::node* archive::plate(std::int64_t n) const {
  auto it = plates.find(n);
  if (it == plates.end() || it->second >= config.Children.size()) return nullptr;
  return &config.Children[it->second];
}

xml::node* archive::plate(std::int64_t n) {
  return const_cast<xml::node*>(static_cast<const archive*>(this)->plate(n));
}

// The member table points into the container, so it goes with it.
void archive::close() {
  entries.clear();
  zip_.reset();
}

Result<std::int64_t> parseInteger(std::string_view text) {
  std::string_view s = text;
  if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.remove_prefix(1);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec == std::errc::result_out_of_range) return fail("数字超出范围：" + std::string(text));
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return fail("不是有效的整数：" + std::string(text));
  return v;
}

Result<std::string> readZip(const archive& a, const zip::entry* member, std::uint64_t limit) {
  if (member == nullptr || !a.isOpen()) return fail("文件包缺少必要内容");
  if (member->size > limit) return fail("文件超出读取范围");
  auto m = TRY(a.zip().open(*member));
  std::string out;
  out.reserve(static_cast<std::size_t>(member->size));
  // Stops one byte past the limit: a member that grows beyond its declared size cannot flood memory.
  const std::uint64_t stop = limit + 1;
  char buf[16384];
  while (out.size() < stop) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, stop - out.size()));
    std::size_t n = TRY(m.read(buf, want));
    if (n == 0) break;
    out.append(buf, n);
  }
  return out;
}

namespace {

// Any letter case; folding agrees with upper-casing for these three names.
bool isA1(std::string_view model) {
  return base::equalFold(model, "A1") || base::equalFold(model, "N2S") || base::equalFold(model, "BAMBU LAB A1");
}

// The plate number of a "Metadata/plate_N.gcode" member, none for any other name.
Result<std::optional<std::int64_t>> plateNumberOf(const std::string& name) {
  // Cheap prefilter: the regex runs only on names that can match.
  if (!name.starts_with("Metadata/plate_") || !name.ends_with(".gcode")) return std::optional<std::int64_t>{};
  std::smatch m;
  bool hit = false;
  try {
    hit = std::regex_match(name, m, base::patterns().plateGcode);
  } catch (const std::regex_error&) {
    hit = false;
  }
  if (!hit) return std::optional<std::int64_t>{};
  return std::optional<std::int64_t>{TRY(parseInteger(m.str(1)))};
}

// A name no part of a package may hold: a "." or ".." segment, an empty segment, a leading "/", a "\\", a
// ":" or a NUL. Copied into an output, such a member would escape the folder of whatever unpacks it later,
// or hide behind a C-string reader's end of text.
bool invalidPartName(std::string_view name) {
  if (name.empty() || name.front() == '/') return true;
  if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return true;
  std::size_t start = 0;
  for (;;) {
    auto end = name.find('/', start);
    auto segment = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A trailing "/" names a folder entry, which zip tools write; only inner empty segments are refused.
    if (end != std::string_view::npos && segment.empty()) return true;
    if (segment == "." || segment == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace

Result<archive> opened(const std::filesystem::path& path) {
  archive a;
  a.zip_ = TRY(zip::reader::open(path));
  // Any failure below destroys `a`, which closes the container.
  for (const auto& e : a.zip_->entries()) {
    if (invalidPartName(e.name)) return fail("3MF 含无效的文件名");
    if (!a.entries.emplace(e.name, &e).second) return fail("3MF 含重复文件名");
    if (auto n = TRY(plateNumberOf(e.name))) a.order.push_back(*n);
  }
  if (a.order.empty()) return fail("请选择已切片的 A1 打印盘 3MF");
  std::sort(a.order.begin(), a.order.end());

  std::string summary = TRY(readZip(a, a.find(kSummaryName), kSummaryLimit));
  a.config = TRY(xml::parse(summary));

  for (std::size_t i = 0; i < a.config.Children.size(); ++i) {
    const xml::node& child = a.config.Children[i];
    if (child.XMLName.Local != "plate") continue;
    auto index = parseInteger(child.meta("index"));
    std::int64_t n = index ? *index : 0;
    if (!a.plates.emplace(n, i).second) return fail("切片盘号重复");
  }
  for (std::int64_t n : a.order) {
    const xml::node* p = a.plate(n);
    if (p == nullptr) return fail("缺少单盘资料");
    if (!isA1(p->meta("printer_model_id"))) return fail("仅支持拓竹 A1 切片");
  }
  return a;
}

}  // namespace sf::gcode
