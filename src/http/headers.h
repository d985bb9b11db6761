// Header maps as HTTP keeps them: names compared without regard to letter case (stored in canonical form,
// "content-type" -> "Content-Type"), every name with an ordered list of values.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sf::http {

// "content-type" -> "Content-Type". A name holding a space or a byte that is not allowed in a header name
// is returned unchanged (it can then only be matched exactly).
std::string canonicalKey(std::string_view name);

// Removes leading and trailing spaces and tabs (and CR/LF, which can only come from a sloppy peer).
std::string_view trimSpace(std::string_view s);

class headers {
 public:
  using map = std::map<std::string, std::vector<std::string>>;

  // The first value, or "" when there is none.
  std::string get(std::string_view name) const;
  // Every value, in order; empty when there is none.
  const std::vector<std::string>& values(std::string_view name) const;
  bool has(std::string_view name) const;
  // Replaces all values of the name by one.
  void set(std::string_view name, std::string value);
  // Appends a value.
  void add(std::string_view name, std::string value);
  void del(std::string_view name);

  bool empty() const { return m_.empty(); }
  const map& all() const { return m_; }

 private:
  map m_;
};

}  // namespace sf::http
