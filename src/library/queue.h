// The print queue: rows of (library entry, plate, copies 1 to 99) in print order. Any change of rows other
// than reordering them drops the queue's plan link, because the queue then no longer equals the batch.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "doc/values.h"
#include "store/documents.h"
#include "store/workspace.h"

namespace sf::library {

inline constexpr std::int64_t kMaxRowCopies = 99;

// The Queue's top-level keys. The library owns the Queue: code outside it (and outside the store's
// document, migration and sweep files) reads it through the readers below and changes it only through the
// functions of this header.
inline constexpr std::string_view kQueueRows = "rows";
inline constexpr std::string_view kQueueOptions = "options";            // the plate-change options as stored
inline constexpr std::string_view kQueuePlanID = "planID";              // the plan the queue was loaded from
inline constexpr std::string_view kQueuePrinter = "printer";            // that plan's printer
inline constexpr std::string_view kQueueBatch = "batch";                // the index of the plan run
inline constexpr std::string_view kQueueSlotGrams = "slotGrams";        // grams left per slot, for the check
inline constexpr std::string_view kQueueRackCapacity = "rackCapacity";  // plates the rack holds, for the check

// The members of the queue as stored (a shared null when missing).
inline const nlohmann::json& queueRows(const nlohmann::json& queue) {
  return doc::at(queue, kQueueRows);
}
inline const nlohmann::json& queueOptions(const nlohmann::json& queue) {
  return doc::at(queue, kQueueOptions);
}
inline const nlohmann::json& queuePlanID(const nlohmann::json& queue) {
  return doc::at(queue, kQueuePlanID);
}
inline const nlohmann::json& queuePrinter(const nlohmann::json& queue) {
  return doc::at(queue, kQueuePrinter);
}
inline const nlohmann::json& queueBatch(const nlohmann::json& queue) {
  return doc::at(queue, kQueueBatch);
}
inline const nlohmann::json& queueSlotGrams(const nlohmann::json& queue) {
  return doc::at(queue, kQueueSlotGrams);
}
inline const nlohmann::json& queueRackCapacity(const nlohmann::json& queue) {
  return doc::at(queue, kQueueRackCapacity);
}

// The plan run a queue is loaded from. Each value is stored as given, null included.
struct planLink {
  nlohmann::json planID;
  nlohmann::json printer;
  nlohmann::json batch;
};

// Replaces the whole queue by `rows` and `options`, linked to a plan run when `link` is given. Whatever
// else the queue held (the check's settings, unknown keys) is gone.
void replaceQueue(nlohmann::json& queue, nlohmann::json rows, nlohmann::json options,
                  const std::optional<planLink>& link = std::nullopt);

// Stores the plate-change options (a null queue becomes an object).
void setQueueOptions(nlohmann::json& queue, nlohmann::json options);

// Stores the rack capacity, or forgets it (none). The queue must be an object or null, as json::erase and
// json::operator[] require.
void setRackCapacity(nlohmann::json& queue, std::optional<std::int64_t> capacity);

// Stores the grams left per slot (an object of slot name to grams).
void setSlotGrams(nlohmann::json& queue, nlohmann::json grams);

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
