/*
 * Reads JSON values of whatever type they were stored as, giving text, numbers, row pointers and
 * lookups instead of type errors. The text form is the common ground: string lists, titles and id
 * matches are built on it, and so are numbers stored as text. Lookups of a missing member yield a
 * shared null, so calls can be chained without checks, and row pointers refer into the caller's
 * tree, not a copy.
 */
#include "doc/values.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/numeric.h"

namespace sf::doc {

namespace {

constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

// A real in the form a Go program prints a float64 with %v, except that whole numbers below 1e21 keep
// all their digits: stored counts and timestamps must never turn into "8.1e+08".
std::string realText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  char buf[64];
  if (v == std::trunc(v) && std::fabs(v) < 1e21) {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
    std::string out(buf, r.ptr);
    // Negative zero passes the whole-number test and prints as "-0"; dropping the sign gives zero
    // a single text form.
    return out == "-0" ? "0" : out;
  }
  // Shortest exact digits; exponent form outside [1e-4, 1e21), with at least two exponent digits.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  // The signed exponent follows the 'e': 0.00012 is "1.2e-04", so -4 sends it on to print as
  // "0.00012", while 0.000012 is "1.2e-05" and keeps its exponent form.
  int exp = std::atoi(sci.c_str() + sci.find('e') + 1);
  if (exp < -4 || exp >= 21) return sci;
  r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::int64_t truncated(double v) {
  if (std::isnan(v)) return 0;
  // The bound is 2^63, one above kMax, because kMax has no exact double. Casting a real outside
  // the range is undefined, so both ends are clamped first; -2^63 is exact and may reach the cast.
  if (v >= 9223372036854775808.0) return kMax;
  if (v < -9223372036854775808.0) return kMin;
  return static_cast<std::int64_t>(v);
}

// A decimal integer with an optional sign; the nearest limit on overflow, 0 when it is no integer.
std::int64_t integer(std::string_view s) {
  bool negative = !s.empty() && s.front() == '-';
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (s.empty() || s.front() < '0' || s.front() > '9') return 0;
  // Accumulate as unsigned magnitude so that the most negative value parses too.
  std::uint64_t magnitude = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, 10);
  // On overflow from_chars still moves past all the digits, so trailing text must be tested first:
  // "99999999999999999999x" gives 0, while the digits alone give kMax.
  if (p != s.data() + s.size()) return 0;
  if (ec == std::errc::result_out_of_range) return negative ? kMin : kMax;
  if (ec != std::errc()) return 0;
  if (negative) {
    // This is 2^63, the magnitude of kMin, which has no positive int64 counterpart to negate;
    // "-9223372036854775808" therefore returns kMin directly.
    constexpr auto limit = static_cast<std::uint64_t>(kMax) + 1;
    return magnitude >= limit ? kMin : -static_cast<std::int64_t>(magnitude);
  }
  return magnitude > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(magnitude);
}

// Static, so that at() can return a reference even when there is no member to refer to.
const json& nullValue() {
  static const json n;
  return n;
}

}  // namespace

const json& at(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullValue();
  auto it = obj.find(key);
  return it == obj.end() ? nullValue() : *it;
}

// A member stored as null gives a pointer to that null, so unlike at() this tells it apart from a
// missing one.
json* find(json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

std::string text(const json& v) {
  switch (v.type()) {
    case json::value_t::string:
      return v.get_ref<const std::string&>();
    case json::value_t::boolean:
      return v.get<bool>() ? "true" : "false";
    case json::value_t::number_integer:
      return std::to_string(v.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return std::to_string(v.get<std::uint64_t>());
    case json::value_t::number_float:
      return realText(v.get<double>());
    case json::value_t::object:
    case json::value_t::array:
      try {
        return v.dump(-1, ' ', false, json::error_handler_t::replace);
      } catch (...) {
        return "";
      }
    default:
      return "";
  }
}

std::vector<const json*> rows(const json& v) {
  std::vector<const json*> out;
  if (!v.is_array()) return out;
  for (auto& m : v)
    if (m.is_object()) out.push_back(&m);
  return out;
}

// Editing members keeps these pointers good, but adding or removing list elements can invalidate
// them.
std::vector<json*> rows(json& v) {
  std::vector<json*> out;
  if (!v.is_array()) return out;
  for (auto& m : v)
    if (m.is_object()) out.push_back(&m);
  return out;
}

std::string str(const json& v) {
  return text(v);
}

std::int64_t num(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return 0;
    case json::value_t::number_float:
      return truncated(v.get<double>());
    case json::value_t::number_integer:
      return v.get<std::int64_t>();
    case json::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      return u > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(u);
    }
    default:
      // The whole text must be an integer: the string "2.9" gives 0, although the real 2.9 gives
      // 2. Booleans, objects and lists also end as 0.
      return integer(text(v));
  }
}

double val(const json& v) {
  if (v.is_number()) {
    double d = v.get<double>();
    return std::isfinite(d) && d > 0 ? d : 0;
  }
  return base::numeric(text(v));
}

// Ids are compared as text, so a stored number 7 matches "7", and an object without an "id"
// matches an empty `id`.
const json* byID(const json& list, std::string_view id) {
  for (auto* m : rows(list))
    if (text(at(*m, "id")) == id) return m;
  return nullptr;
}

json* byID(json& list, std::string_view id) {
  for (auto* m : rows(list))
    if (text(at(*m, "id")) == id) return m;
  return nullptr;
}

std::string title(const json& obj) {
  for (auto key : {"customName", "name", "filename"}) {
    // Emptiness is judged on the text form: a null name falls through to the next key, but the
    // number 0 becomes "0" and is taken.
    auto t = text(at(obj, key));
    if (!t.empty()) return t;
  }
  return "";
}

std::vector<std::string> liststr(const json& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  out.reserve(v.size());
  // Null members keep their place, so result i belongs to list member i, which rows() does not
  // guarantee.
  for (auto& m : v) out.push_back(text(m));
  return out;
}

}  // namespace sf::doc
