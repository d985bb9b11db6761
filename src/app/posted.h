// The fields of one posted form, URL-encoded or multipart. Uploaded files spilled to temporary files are
// removed when the object goes away, that is when the request ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/form.h"
#include "http/url.h"

namespace sf::app {

struct posted {
  http::values value;
  std::optional<http::multipartForm> multipart;

  // The first value of a field, or "" when it is missing.
  std::string field(std::string_view name) const { return http::firstValue(value, name); }
  // The uploaded files of a field; empty for a URL-encoded post.
  const std::vector<http::filePart>& files(std::string_view name) const;
};

}  // namespace sf::app
