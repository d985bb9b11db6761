// The print queue: rows of (library entry, plate, copies 1 to 99) in print order. Any change of rows other
// than reordering them drops the queue's plan link, because the queue then no longer equals the batch.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "store/documents.h"
#include "store/workspace.h"

namespace sf::library {

inline constexpr std::int64_t kMaxRowCopies = 99;

// Adds one print of a plate: counts its first row up, or appends a row with one copy.
Result<void> appendRow(nlohmann::json& queue, std::string_view entryID, std::int64_t plate);

// Queues, one copy each, every plate of the stored slice that has no row for this entry yet.
Result<void> queueImported(store::state& s, const store::workspace& ws, std::string_view entryID);

// One print of every plate (choice 0) or of the chosen plate, which must be one of `plates`.
Result<void> queuePlates(nlohmann::json& queue, std::string_view entryID, const std::vector<std::int64_t>& plates,
                         std::int64_t choice);

enum class rowOp { up, down, move, copy, remove, update };

// The row operations of the queue page. `index` is a row position (checked by the caller); `value` is the
// target position for move and the copies for update.
Result<void> changeRow(nlohmann::json& queue, rowOp op, std::size_t index, std::int64_t value = 0);

// The number of rows the row operations see (the objects of Queue "rows").
std::size_t rowCount(const nlohmann::json& queue);

}  // namespace sf::library
