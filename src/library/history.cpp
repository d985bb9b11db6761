/*
 * Builds and updates the history of opened outputs. historyOpen returns a new list and leaves the
 * state alone, so the caller has to store it; historyPreviews and markPrinted change what they are
 * given. An entry has the id of its batch, which is how a reopened batch finds its older entry.
 */
#include "library/history.h"

#include <algorithm>

#include "library/slices.h"
#include "platform/ids.h"

namespace sf::library {

using json = nlohmann::json;

json historyOpen(const store::state& s, const json& batch, std::string_view path, std::int64_t now) {
  json items = json::array();
  std::int64_t total = 0, k = 0;
  const auto& entries = doc::at(s.Catalog, "entries");
  for (const auto* row : doc::rows(doc::at(batch, "rows"))) {
    const json* e = doc::byID(entries, doc::str(doc::at(*row, "slice")));
    auto count = doc::num(doc::at(*row, "copies"));
    items.push_back({{"id", ++k},
                     {"name", e ? doc::title(*e) : std::string()},
                     {"plate", doc::at(*row, "plate")},
                     {"count", count}});
    total += count;
  }
  const auto& options = doc::at(batch, "options");
  // Swaps fall between plates: 5 copies need 4, or 5 with finalSwap. The max keeps 0 copies from
  // giving -1.
  bool finalSwap = doc::at(options, "finalSwap") == true;
  auto id = doc::str(doc::at(batch, "id"));
  json fresh = {
      {"id", id},
      {"path", std::string(path)},
      {"generatedAt", doc::at(batch, "created")},
      {"openedAt", now},
      {"profile", doc::at(options, "profile")},
      {"swaps", finalSwap ? total : std::max<std::int64_t>(total - 1, 0)},
      {"items", std::move(items)},
  };
  json out = json::array({fresh});
  for (const auto* old : doc::rows(s.History)) {
    if (doc::str(doc::at(*old, "id")) != id) {
      out.push_back(*old);
      continue;
    }
    // An older entry of the same batch is not copied; only its printed time moves to the new one
    // at the front.
    if (const auto& printed = doc::at(*old, "printedAt"); !printed.is_null()) out[0]["printedAt"] = printed;
  }
  return out;
}

void historyPreviews(const store::workspace& ws, json& entry, const json* batch) {
  if (!batch) return;
  auto rows = doc::rows(doc::at(*batch, "rows"));
  auto* items = doc::find(entry, "items");
  if (!items) return;
  std::size_t i = 0;
  for (auto* item : doc::rows(*items)) {
    // Counted before any continue, so items and batch rows stay paired by position.
    auto at = i++;
    if (!doc::str(doc::at(*item, "preview")).empty() || at >= rows.size()) continue;
    auto slice = doc::str(doc::at(*rows[at], "slice"));
    auto plate = doc::num(doc::at(*rows[at], "plate"));
    // A differing plate means that the item and the row do not belong together, so no thumbnail is
    // taken.
    if (!platform::isIdentifier(slice) || doc::num(doc::at(*item, "plate")) != plate) continue;
    if (auto thumb = plateThumbnail(ws.slice(slice), plate)) (*item)["preview"] = std::move(*thumb);
  }
}

Result<void> markPrinted(store::state& s, std::string_view id, std::int64_t now) {
  json* entry = doc::byID(s.History, id);
  if (!entry) return fail("日志已过期");
  (*entry)["printedAt"] = now;
  return {};
}

}  // namespace sf::library
