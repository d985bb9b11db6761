/*
 * Turns values of the free-form documents into the texts, numbers and flags that pages show.
 * Values are mostly read through the doc accessors and compared as text, and a lookup that finds
 * nothing yields an empty text or zero instead of an error. The functions keep no state besides
 * constant tables. Form values are HTML-escaped here, while titles, labels and aliases are
 * returned as they stand, so escaping them is left to the caller.
 */
#include "app/helpers.h"

#include <algorithm>
#include <cmath>

#include "base/escape.h"
#include "base/utf8.h"
#include "doc/values.h"
#include "library/catalog.h"
#include "platform/clock.h"
#include "production/book.h"
#include "store/migration.h"

namespace sf::app {

std::string stampValue(const json& v) {
  if (v.is_null()) return "—";
  return platform::stamp(doc::num(doc::val(v)));  // num holds a huge time at the 64-bit limit
}

std::string formHead(std::string_view csrf, std::string_view page, std::string_view action, std::string_view id) {
  // Browsers send file contents only with the multipart encoding, so an action whose form gains a
  // file input must be added here.
  bool multipart = action == "import" || action == "restore" || action == "product";
  std::string out = "<form method='post' action='/action?key=" + base::htmlEscape(csrf) + "'";
  if (multipart) out += " enctype='multipart/form-data'";
  out += "><input type='hidden' name='csrf' value='" + base::htmlEscape(csrf) + "'>";
  out += "<input type='hidden' name='act' value='" + base::htmlEscape(action) + "'>";
  out += "<input type='hidden' name='page' value='" + base::htmlEscape(page) + "'>";
  out += "<input type='hidden' name='id' value='" + base::htmlEscape(id) + "'>";
  // The form tag is left open: the caller appends its own fields and the closing tag.
  return out;
}

std::string packageName() {
  // The first ten characters of the stamp are the date: "2031-04-09 17:20" becomes "2031-04-09",
  // then "20310409" without the dashes.
  std::string date = platform::stamp(platform::appleNow()).substr(0, 10);
  std::erase(date, '-');
  return store::backupName(date);
}

std::string outputName(std::string_view id) {
  return std::string(base::truncateRunes(id, 8)) + ".gcode.3mf";
}

std::string link(std::string_view page, std::string_view id) {
  // An empty id keeps its parameter: link("monitor", "") gives "/?page=monitor&id=". The ampersand
  // is raw, not HTML-escaped.
  return "/?page=" + base::queryEscape(page) + "&id=" + base::queryEscape(id);
}

bool filter(std::string_view category, std::string_view query, const json& entry) {
  if (!category.empty() && doc::str(doc::at(entry, "categoryID")) != category) return false;
  // An empty query is found at position 0, so it lets every title through.
  return base::lower(doc::title(entry)).find(base::lower(query)) != std::string::npos;
}

bool pfilter(std::string_view query, const json& product) {
  return base::lower(doc::title(product)).find(base::lower(query)) != std::string::npos;
}

// The pointers refer into the given list, which must outlive the result and stay unchanged
// meanwhile.
std::vector<const json*> ordered(const json& list) {
  auto out = doc::rows(list);
  // Two pinned entries compare as equal, and the stable sort keeps their order: a, b pinned, c, d
  // pinned becomes b, d, a, c. Only a JSON true counts as pinned, not 1 or "true".
  std::stable_sort(out.begin(), out.end(), [](const json* a, const json* b) {
    return doc::at(*a, "pinned") == true && doc::at(*b, "pinned") != true;
  });
  return out;
}

std::string alias(const store::state& s, const json& colour) {
  const auto& names = doc::at(doc::at(s.Book, "filamentPalette"), "names");
  auto own = doc::str(doc::at(names, doc::str(doc::at(colour, "id"))));
  // An alias stored as empty text counts as none.
  if (!own.empty()) return own;
  return doc::str(doc::at(colour, "name"));
}

bool keep(const json& a, const json& b) {
  return doc::str(a) == doc::str(b);
}

std::string pct(const json& v) {
  double x = std::nearbyint(doc::val(v));  // the default rounding mode: to nearest, halves to even
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", x);
  return buf;
}

std::string color(const json& v) {
  auto t = doc::str(v);
  // Exactly six digits pass: "FF8800" becomes "#FF8800", while "#FF8800" with its seven characters
  // gets the grey. The cast matters because isxdigit is undefined for negative char values.
  bool ok = t.size() == 6 &&
            std::all_of(t.begin(), t.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  return ok ? "#" + t : "#999999";
}

std::string status(const json& v) {
  if (v.is_null()) return "";
  static const std::pair<std::string_view, std::string_view> labels[] = {
      {"RUNNING", "打印中"}, {"IDLE", "空闲"},      {"PAUSE", "暂停"},  {"FINISH", "已完成"},
      {"PREPARE", "准备中"}, {"SLICING", "切片中"}, {"FAILED", "失败"}, {"OFFLINE", "离线"},
  };
  auto t = doc::str(v);
  // The match is case-sensitive, so "running" would be returned unchanged.
  for (auto& [state, label] : labels)
    if (t == state) return std::string(label);
  return t;
}

std::string stateFamily(const json& v) {
  // IDLE is left out on purpose of the lookup: it falls through to the empty family like an
  // unknown state.
  static const std::pair<std::string_view, std::string_view> families[] = {
      {"RUNNING", "printing"}, {"PREPARE", "printing"}, {"SLICING", "printing"}, {"PAUSE", "paused"},
      {"FINISH", "finished"},  {"FAILED", "failed"},    {"OFFLINE", "offline"},
  };
  auto t = doc::str(v);
  for (auto& [state, family] : families)
    if (t == state) return std::string(family);
  return {};
}

const std::vector<navItem>& nav() {
  static const std::vector<navItem> items = {
      {"monitor", "打印机监控"}, {"library", "切片管理"}, {"queue", "打印队列"},
      {"products", "产品名录"},  {"plans", "排产规划"},   {"stock", "库存与成本"},
      {"colors", "耗材颜色"},    {"history", "切片日志"}, {"data", "资料迁移"},
  };
  return items;
}

bool has(const json& list, const json& v) {
  auto t = doc::str(v);
  auto texts = doc::liststr(list);
  return std::find(texts.begin(), texts.end(), t) != texts.end();
}

std::string join(const json& v) {
  std::string out;
  for (auto& t : doc::liststr(v)) {
    // The separator depends on the text built so far, not on the index, so an empty first text
    // adds none.
    if (!out.empty()) out += ", ";
    out += t;
  }
  return out;
}

std::int64_t count(const json& v) {
  return static_cast<std::int64_t>(doc::rows(v).size());
}

std::string name(const store::state& s, const json& v) {
  auto* entry = library::catalogEntry(s, doc::str(v));
  return entry ? doc::title(*entry) : "";
}

std::string pname(const store::state& s, const json& plan) {
  auto* product = production::planProduct(s, plan);
  return product ? doc::title(*product) : "";
}

std::int64_t runcount(const json& plan, std::string_view candidateKey) {
  // The first run with the key decides; copies of later runs with the same key are not added.
  for (auto* run : doc::rows(doc::at(plan, "runs")))
    if (production::runKey(*run) == candidateKey) return doc::num(doc::at(*run, "copies"));
  return 0;
}

}  // namespace sf::app
