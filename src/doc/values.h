// The tolerant readers of document values. Documents are free-form JSON written by earlier versions, by
// migration packages and by hand, so no stored type is trusted: every value is read through these.
// An absent member and JSON null are the same thing here.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace sf::doc {

using json = nlohmann::json;

// The member `key` of `obj`; a shared null when it is missing or `obj` is not an object. Never inserts
// (unlike json::operator[] on a non-const value).
const json& at(const json& obj, std::string_view key);
// The member `key` of `obj` for changing in place; nullptr when it is missing or `obj` is not an object.
json* find(json& obj, std::string_view key);

// The value's default text form: text as is, whole numbers without a fraction (1e21 and beyond in
// exponent form, "1e+21"), other numbers in their shortest exact form, "true"/"false", "" for null.
// Objects and lists give their compact JSON.
std::string text(const json& v);

// The members of a list that are objects, in order (others skipped); anything else gives none. The
// pointers refer into `v`, so the rows can be changed in place.
std::vector<const json*> rows(const json& v);
std::vector<json*> rows(json& v);
void rows(json&&) = delete;  // the pointers would dangle

// Absent gives ""; anything else its text form.
std::string str(const json& v);
// Whole number: a real is truncated toward zero; anything else is read from its text form as a decimal
// integer (0 when that fails, the nearest 64-bit limit when it overflows).
std::int64_t num(const json& v);
// Non-negative real: `base::numeric` of the text form.
double val(const json& v);

// The first object of `rows(list)` whose "id" text equals `id` exactly; nullptr when there is none.
const json* byID(const json& list, std::string_view id);
json* byID(json& list, std::string_view id);
void byID(json&&, std::string_view) = delete;

// Display name: "customName" if not empty, else "name", else "filename", else "".
std::string title(const json& obj);

// Each member of a list as text (null members give ""); anything else gives none.
std::vector<std::string> liststr(const json& v);

}  // namespace sf::doc
