// Media type values of Content-Type and Content-Disposition: "form-data; name=\"a\"; filename=\"b.png\"".
// Parsing understands quoted strings and the RFC 2231 extended parameters (filename*=utf-8''...);
// formatting writes a token, a quoted string, or an extended parameter when the value is not ASCII.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace sf::http {

struct mediaType {
  std::string type;                           // lower case: "multipart/form-data", "attachment"
  std::map<std::string, std::string> params;  // names lower case
};

Result<mediaType> parseMediaType(std::string_view v);

// "" when the type or a parameter name is not a token. Parameters are written in the order of their
// names; names and the type are lower-cased.
std::string formatMediaType(std::string_view type, const std::map<std::string, std::string>& params);

// Content-Disposition of a download: "attachment; filename=..." by the rules above.
std::string attachment(std::string_view filename);

}  // namespace sf::http
