/*
 * Looks up a field's uploaded files, returning a static empty list on a miss so the reference
 * stays valid.
 */
#include "app/posted.h"

namespace sf::app {

const std::vector<http::filePart>& posted::files(std::string_view name) const {
  static const std::vector<http::filePart> none;
  if (!multipart) return none;
  auto it = multipart->file.find(std::string(name));
  return it == multipart->file.end() ? none : it->second;
}

}  // namespace sf::app
