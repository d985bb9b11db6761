// What the tokenizer hands out: names, attributes and tokens.
#pragma once

#include <string>
#include <vector>

namespace sf::xml {

// An element or attribute name. A prefixed name "p:local" has Space "p" and Local "local"; a name without a
// prefix (or whose colon is its first or last character) has an empty Space. Prefixes are not resolved to
// namespace URIs: they are kept so that a rewritten document spells every name as it was read.
struct name {
  std::string Space;
  std::string Local;

  bool operator==(const name&) const = default;
};

struct attribute {
  name Name;
  std::string Value;

  bool operator==(const attribute&) const = default;
};

enum class tokenKind {
  startElement,  // Name, Attr (document order)
  endElement,    // Name; also made up after a self-closing tag and after an HTML void element
  charData,      // Data: decoded text (references resolved, CDATA unwrapped, line ends normalised to \n)
  comment,       // Data: the text between "<!--" and "-->"
  procInst,      // Name.Local: the target; Data: the instruction text after it
  directive,     // Data: the text between "<!" and ">", e.g. "DOCTYPE html"
  end,           // the input is finished and was complete
};

struct token {
  tokenKind kind = tokenKind::end;
  name Name;
  std::vector<attribute> Attr;
  std::string Data;
};

}  // namespace sf::xml
