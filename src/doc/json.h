// JSON text in and out for stored documents and anything else read from files or packages. Parsing never
// throws and refuses nesting deeper than kMaxDepth, so a hostile file cannot drive later recursive work
// (copying, comparing, writing) into a stack overflow. Writing never throws either: invalid UTF-8 in a
// text becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "doc/values.h"

namespace sf::doc {

inline constexpr int kMaxDepth = 512;

Result<json> parseJson(std::string_view bytes);
// Compact, object members in ascending key order. Fails only when memory runs out.
Result<std::string> dumpJson(const json& v);

// Deep copy through writing and reading back; anything that is not an object gives an empty object.
json clone(const json& object);

}  // namespace sf::doc
