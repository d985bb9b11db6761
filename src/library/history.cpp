#include "library/history.h"

#include <algorithm>

#include "base/ids.h"
#include "library/slices.h"

namespace sf::library {

using json = nlohmann::json;

json historyOpen(const store::state& s, const json& batch, std::string_view path, std::int64_t now) {
  json items = json::array();
  std::int64_t total = 0, k = 0;
  const auto& entries = store::at(s.Catalog, "entries");
  for (const auto* row : store::rows(store::at(batch, "rows"))) {
    const json* e = store::byID(entries, store::str(store::at(*row, "slice")));
    auto count = store::num(store::at(*row, "copies"));
    items.push_back({{"id", ++k},
                     {"name", e ? store::title(*e) : std::string()},
                     {"plate", store::at(*row, "plate")},
                     {"count", count}});
    total += count;
  }
  const auto& options = store::at(batch, "options");
  bool finalSwap = store::at(options, "finalSwap") == true;
  auto id = store::str(store::at(batch, "id"));
  json fresh = {
      {"id", id},
      {"path", std::string(path)},
      {"generatedAt", store::at(batch, "created")},
      {"openedAt", now},
      {"profile", store::at(options, "profile")},
      {"swaps", finalSwap ? total : std::max<std::int64_t>(total - 1, 0)},
      {"items", std::move(items)},
  };
  json out = json::array({fresh});
  for (const auto* old : store::rows(s.History)) {
    if (store::str(store::at(*old, "id")) != id) {
      out.push_back(*old);
      continue;
    }
    if (const auto& printed = store::at(*old, "printedAt"); !printed.is_null()) out[0]["printedAt"] = printed;
  }
  return out;
}

void historyPreviews(const store::workspace& ws, json& entry, const json* batch) {
  if (!batch) return;
  auto rows = store::rows(store::at(*batch, "rows"));
  auto* items = store::find(entry, "items");
  if (!items) return;
  std::size_t i = 0;
  for (auto* item : store::rows(*items)) {
    auto at = i++;
    if (!store::str(store::at(*item, "preview")).empty() || at >= rows.size()) continue;
    auto slice = store::str(store::at(*rows[at], "slice"));
    auto plate = store::num(store::at(*rows[at], "plate"));
    if (!base::isIdentifier(slice) || store::num(store::at(*item, "plate")) != plate) continue;
    if (auto thumb = plateThumbnail(ws.slice(slice), plate)) (*item)["preview"] = std::move(*thumb);
  }
}

void historyPreviews(const store::workspace& ws, store::state& s) {
  for (auto* entry : store::rows(s.History))
    historyPreviews(ws, *entry, store::byID(store::at(s.Book, "batches"), store::str(store::at(*entry, "id"))));
}

Result<void> markPrinted(store::state& s, std::string_view id, std::int64_t now) {
  json* entry = store::byID(s.History, id);
  if (!entry) return fail("日志已过期");
  (*entry)["printedAt"] = now;
  return {};
}

}  // namespace sf::library
