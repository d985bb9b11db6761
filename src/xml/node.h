// The generic element tree of an XML document (the slice summary is read, changed and written back as one).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "xml/token.h"

namespace sf::xml {

struct node {
  name XMLName;
  std::vector<attribute> Attr;  // document order
  std::vector<node> Children;   // child elements in document order, whatever their names
  std::string Text;             // all character data directly inside, concatenated (white space included)

  // Value of the first attribute with this local name; empty when there is none.
  std::string attr(std::string_view local) const;
  // Among the children, the first "metadata" element whose "key" attribute equals key: its "value"
  // attribute. Empty when there is no such child.
  std::string meta(std::string_view key) const;
  // Overwrites the first attribute with this local name, or appends one (no namespace).
  void set(std::string_view local, std::string_view value);
  // Sets the "value" of the "metadata" child that `meta` would read, or appends a new
  // <metadata key=... value=...> child.
  void put(std::string_view key, std::string_view value);

  bool operator==(const node&) const = default;
};

// Parses a strict XML document; the root element becomes the tree. Comments, processing instructions and
// the doctype are dropped. The error is the tokenizer's message (with its line number).
Result<node> parse(std::string_view bytes);

}  // namespace sf::xml
