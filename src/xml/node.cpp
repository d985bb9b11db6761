/*
 * Builds an element tree from strict XML and reads or edits it by local name, ignoring namespaces.
 * parse keeps the open elements on its own stack and hands each one to its parent when it closes.
 * The metadata accessors share one search, so put changes the same child that meta reads.
 */
#include "xml/node.h"

#include "xml/tokenizer.h"

namespace sf::xml {

namespace {

// The pointer refers into the node's attribute list and is invalid once that list grows.
const attribute* findAttr(const node& n, std::string_view local) {
  for (const auto& a : n.Attr) {
    if (a.Name.Local == local) return &a;
  }
  return nullptr;
}

// Index of the first "metadata" child with this key, or the number of children.
std::size_t findMeta(const node& n, std::string_view key) {
  std::size_t i = 0;
  for (; i < n.Children.size(); ++i) {
    const node& c = n.Children[i];
    if (c.XMLName.Local != "metadata") continue;
    const attribute* k = findAttr(c, "key");
    if (k && k->Value == key) break;
  }
  return i;
}

}  // namespace

// A missing attribute and one with an empty value look the same to the caller.
std::string node::attr(std::string_view local) const {
  const attribute* a = findAttr(*this, local);
  return a ? a->Value : std::string();
}

std::string node::meta(std::string_view key) const {
  std::size_t i = findMeta(*this, key);
  return i < Children.size() ? Children[i].attr("value") : std::string();
}

void node::set(std::string_view local, std::string_view value) {
  for (auto& a : Attr) {
    if (a.Name.Local == local) {
      a.Value = value;
      return;
    }
  }
  Attr.push_back({name{"", std::string(local)}, std::string(value)});
}

void node::put(std::string_view key, std::string_view value) {
  // If the matching child has no "value" attribute, set adds one.
  if (std::size_t i = findMeta(*this, key); i < Children.size()) {
    Children[i].set("value", value);
    return;
  }
  node m;
  m.XMLName.Local = "metadata";
  m.Attr.push_back({name{"", "key"}, std::string(key)});
  m.Attr.push_back({name{"", "value"}, std::string(value)});
  Children.push_back(std::move(m));
}

Result<node> parse(std::string_view bytes) {
  tokenizer tokens(bytes, mode::strict);
  std::vector<node> open;  // the element being read and its ancestors; no recursion
  node root;
  for (;;) {
    // A tokenizer error returns from here and the partial tree is dropped.
    token t = TRY(tokens.next());
    switch (t.kind) {
      case tokenKind::startElement:
        open.push_back(node{std::move(t.Name), std::move(t.Attr), {}, {}});
        break;
      case tokenKind::endElement: {
        // Taken off the stack first, so that back() is then the parent. For <a><b></b></a>, b
        // closes and joins a, then a closes on an empty stack and becomes the root.
        node done = std::move(open.back());
        open.pop_back();
        if (open.empty()) {
          root = std::move(done);
        } else {
          open.back().Children.push_back(std::move(done));
        }
        break;
      }
      case tokenKind::charData:
        // Text around child elements is joined without its position: x<b></b>y leaves "xy". Text
        // outside the root is ignored.
        if (!open.empty()) open.back().Text += t.Data;
        break;
      case tokenKind::end:
        return root;  // strict mode guarantees exactly one complete root element
      default:
        break;
    }
  }
}

}  // namespace sf::xml
