// The output history: the exported outputs opened in the last three days, newest first, one entry per
// batch, with its plates and their thumbnails, and the time the user marked it printed.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "store/documents.h"
#include "store/workspace.h"

namespace sf::library {

// The History list after opening `batch` from `path` at `now`: a new entry first (keeping the
// "printedAt" of the entry it renews), then the other entries in their order.
nlohmann::json historyOpen(const store::state& s, const nlohmann::json& batch, std::string_view path, std::int64_t now);

// Fills the missing plate thumbnails of one history entry from the stored slices of the batch's rows.
// Changes the entry in memory only; a thumbnail that cannot be read is simply left out. No batch: nothing.
void historyPreviews(const store::workspace& ws, nlohmann::json& entry, const nlohmann::json* batch);

// Marks the history entry of a batch as printed at `now`; "日志已过期" when it is gone.
Result<void> markPrinted(store::state& s, std::string_view id, std::int64_t now);

}  // namespace sf::library
