// Writes an element tree back as XML text.
#pragma once

#include <string>

#include "xml/node.h"

namespace sf::xml {

// No XML declaration; each element as its start tag with the attributes in stored order, then its children
// in order, then its Text, then an explicit end tag (also when empty: <a></a>). Names are written with
// their prefix ("p:local"). Text escapes & < > and CR; attribute values are double-quoted and escape
// & < > " and tab, LF and CR, so that the output parses back to the same tree. Bytes that are not valid
// UTF-8 and characters XML forbids are written as U+FFFD. Names are written as they are (the tree's
// builder is responsible for them). No recursion: any depth is fine.
std::string write(const node& root);

}  // namespace sf::xml
