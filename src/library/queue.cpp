/*
 * Edits the print queue inside its JSON document, where a row is identified by its entry and
 * plate. Importing and queuing plates both go through appendRow, which merges a repeated plate
 * into its existing row; the page's row operations go through changeRow instead. Both drop the
 * plan link only after the rows have changed, so a refused edit leaves rows and link as they were.
 */
#include "library/queue.h"

#include <algorithm>
#include <set>

#include "doc/json.h"
#include "library/lists.h"
#include "library/slices.h"

namespace sf::library {

void replaceQueue(json& queue, json rows, json options, const std::optional<planLink>& link) {
  // The new object is built apart and then replaces the old one whole, so a link left from an
  // earlier plan cannot survive when none is given.
  json next = {{kQueueRows, std::move(rows)}, {kQueueOptions, std::move(options)}};
  if (link) {
    next[kQueuePlanID] = link->planID;
    next[kQueuePrinter] = link->printer;
    next[kQueueBatch] = link->batch;
  }
  queue = std::move(next);
}

void setQueueOptions(json& queue, json options) {
  queue[kQueueOptions] = std::move(options);
}

void setRackCapacity(json& queue, std::optional<std::int64_t> capacity) {
  if (capacity)
    queue[kQueueRackCapacity] = *capacity;
  else
    queue.erase(kQueueRackCapacity);
}

void setSlotGrams(json& queue, json grams) {
  queue[kQueueSlotGrams] = std::move(grams);
}

Result<void> appendRow(json& queue, std::string_view entryID, std::int64_t plate) {
  auto& rows = listIn(queue, "rows");
  json* found = nullptr;
  for (auto* row : doc::rows(rows))
    if (doc::str(doc::at(*row, "slice")) == entryID && doc::num(doc::at(*row, "plate")) == plate) {
      found = row;
      break;
    }
  if (found) {
    auto copies = doc::num(doc::at(*found, "copies"));
    // Checked before anything is written: a row at 98 goes to 99, and the next call fails with the
    // row unchanged.
    if (copies >= kMaxRowCopies) return fail("每盘最多 99 次");
    (*found)["copies"] = copies + 1;
  } else {
    rows.push_back({{"slice", std::string(entryID)}, {"plate", plate}, {"copies", 1}});
  }
  dropPlanLink(queue);
  return {};
}

Result<void> queueImported(store::state& s, const store::workspace& ws, std::string_view entryID) {
  auto plates = TRY(plateNumbers(ws.slice(entryID)));
  // Collected before the first append. With plates 1, 2 and 3 and a row for 2, only 1 and 3 are
  // added, and the copies of 2 stay as they are.
  std::set<std::int64_t> queued;
  for (const auto* row : doc::rows(doc::at(s.Queue, "rows")))
    if (doc::str(doc::at(*row, "slice")) == entryID) queued.insert(doc::num(doc::at(*row, "plate")));
  for (auto plate : plates)
    if (!queued.contains(plate)) TRY(appendRow(s.Queue, entryID, plate));
  return {};
}

Result<void> queuePlates(json& queue, std::string_view entryID, const std::vector<std::int64_t>& plates,
                         std::int64_t choice) {
  // An unknown plate is refused before the loop, which would otherwise match nothing and report
  // success.
  if (choice > 0 && std::find(plates.begin(), plates.end(), choice) == plates.end()) return fail("该切片没有此盘号");
  for (auto plate : plates)
    if (choice == 0 || choice == plate) TRY(appendRow(queue, entryID, plate));
  return {};
}

std::size_t rowCount(const json& queue) {
  return doc::rows(doc::at(queue, "rows")).size();
}

Result<void> changeRow(json& queue, rowOp op, std::size_t index, std::int64_t value) {
  std::vector<json> rows;
  // Works on copies of the object rows, so `index` counts the same rows as rowCount and an early
  // return leaves the queue untouched. Entries that are not objects are gone once the list is
  // written back.
  for (const auto* row : doc::rows(doc::at(queue, "rows"))) rows.push_back(*row);
  if (index >= rows.size()) return fail("队列中没有这一行");
  switch (op) {
    case rowOp::up:
      // Moving the first row up, or the last one down, changes nothing and still succeeds.
      if (index >= 1) std::swap(rows[index], rows[index - 1]);
      break;
    case rowOp::down:
      if (index + 1 < rows.size()) std::swap(rows[index], rows[index + 1]);
      break;
    case rowOp::move: {
      // The target is the row's final position, clamped to the list. Moving A from 0 to 2 in A B C
      // D first leaves B C D, then inserts at 2 to give B C A D; the last index becomes an
      // insertion at the end.
      auto to =
          static_cast<std::size_t>(std::clamp<std::int64_t>(value, 0, static_cast<std::int64_t>(rows.size()) - 1));
      json row = std::move(rows[index]);
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
      rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(to), std::move(row));
      break;
    }
    case rowOp::copy: {
      // The duplicate keeps the row's other members but starts at one copy, directly below its
      // source. This makes a second row for the same plate, and appendRow counts up the first of
      // them.
      json copy = doc::clone(rows[index]);
      copy["copies"] = 1;
      rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(copy));
      break;
    }
    case rowOp::remove:
      rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
      break;
    case rowOp::update:
      if (value < 1 || value > kMaxRowCopies) return fail("请输入 1 至 99 的整数");
      rows[index]["copies"] = value;
      break;
  }
  listIn(queue, "rows") = json(std::move(rows));
  if (op != rowOp::move && op != rowOp::up && op != rowOp::down) dropPlanLink(queue);
  return {};
}

}  // namespace sf::library
