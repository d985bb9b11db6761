// The posted form as production's actions read it: first values, every value of a field and uploads.
// The dispatcher adapts its own form record to this.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "http/form.h"

namespace sf::production {

struct formFields {
  virtual ~formFields() = default;
  // The first value of a field, or "" when it is missing.
  virtual std::string field(std::string_view name) const = 0;
  // Every value of a field in the order posted.
  virtual std::vector<std::string> values(std::string_view name) const = 0;
  // The uploaded files of a field; empty for a URL-encoded post.
  virtual const std::vector<http::filePart>& files(std::string_view name) const = 0;

  // The form's "confirm" is exactly "yes".
  bool confirmed() const { return field("confirm") == "yes"; }
};

}  // namespace sf::production
