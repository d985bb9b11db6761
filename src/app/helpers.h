// The helpers the page data is built with: small, exact functions over the free-form documents.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "store/documents.h"

namespace sf::app {

using json = nlohmann::json;

// "—" for an absent value, else the value (read with val) as a local "YYYY-MM-DD HH:MM".
std::string stampValue(const json& v);

// The start of every post form: action path with the form token, the hidden common fields.
std::string formHead(std::string_view csrf, std::string_view page, std::string_view action, std::string_view id);

// "/?page=" + page + "&id=" + id, both query-escaped.
std::string link(std::string_view page, std::string_view id);

// The migration package's file name for today (local date).
std::string packageName();
// The name a saved output of the batch is offered under: the id's first 8 characters, ".gcode.3mf".
std::string outputName(std::string_view id);

// The library filter: a category (when given) must match the entry's "categoryID"; the lower-cased title
// must contain the lower-cased query.
bool filter(std::string_view category, std::string_view query, const json& entry);
bool pfilter(std::string_view query, const json& product);

// The objects of the list, pinned ones first, otherwise in their order.
std::vector<const json*> ordered(const json& list);

// The user's alias of a colour, else its name.
std::string alias(const store::state& s, const json& colour);

// The two values printed as text are equal.
bool keep(const json& a, const json& b);

// val of the value with no decimals, rounded to nearest, halves to even.
std::string pct(const json& v);

// "#" + the value when it is six hexadecimal digits, else "#999999".
std::string color(const json& v);

// The label of a printer state; the text itself when unknown; "" for an absent value.
std::string status(const json& v);
// The family of a printer state, for its colour: "printing", "paused", "finished", "failed", "offline",
// or "" (idle and anything unknown).
std::string stateFamily(const json& v);

struct navItem {
  std::string_view id;
  std::string_view name;
};
const std::vector<navItem>& nav();

// The value printed as text is one of the list's texts.
bool has(const json& list, const json& v);
// The list's texts joined with ", ".
std::string join(const json& v);
// Number of objects in the list.
std::int64_t count(const json& v);
// Title of the Catalog entry whose id is the value's text.
std::string name(const store::state& s, const json& v);
// Title of the plan's product.
std::string pname(const store::state& s, const json& plan);
// Copies of the plan run for a candidate key (slice id "_" plate), 0 when none.
std::int64_t runcount(const json& plan, std::string_view candidateKey);

}  // namespace sf::app
