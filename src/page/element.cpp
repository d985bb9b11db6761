// The element tree of a page: the program's HTML read by the lenient tokenizer. The tokenizer bounds the
// nesting depth, so the recursive helpers here cannot be driven into a stack overflow.
#include <algorithm>
#include <array>

#include "page/page.h"
#include "xml/tokenizer.h"

namespace sf::page {

std::string element::content() const {
  if (tag.empty()) return text;
  std::string out;
  for (const auto& c : children) out += c.content();
  return out;
}

bool element::has(std::string_view name) const {
  return attrs.find(std::string(name)) != attrs.end();
}

std::string element::attr(std::string_view name) const {
  auto it = attrs.find(std::string(name));
  return it == attrs.end() ? std::string() : it->second;
}

std::string content(const element& e) {
  return e.content();
}
bool has(const element& e, std::string_view attr) {
  return e.has(attr);
}

Result<element> parsePage(std::string_view bytes) {
  element root;
  std::vector<element*> stack{&root};
  xml::tokenizer t(bytes, xml::mode::lenient);
  for (;;) {
    auto tok = t.next();
    if (!tok) return fail(tok.error());
    switch (tok->kind) {
      case xml::tokenKind::end:
        return root;
      case xml::tokenKind::startElement: {
        element e;
        e.tag = tok->Name.Local;
        for (auto& a : tok->Attr) e.attrs.emplace(a.Name.Local, a.Value);  // the first of a repeated name wins
        auto& kids = stack.back()->children;
        kids.push_back(std::move(e));
        stack.push_back(&kids.back());
        break;
      }
      case xml::tokenKind::endElement:
        // Names are not compared: the templates' markup is trusted to nest, sloppy markup still builds.
        if (stack.size() > 1) stack.pop_back();
        break;
      case xml::tokenKind::charData: {
        element text;
        text.text = std::move(tok->Data);
        stack.back()->children.push_back(std::move(text));
        break;
      }
      default:
        break;  // comments, processing instructions, the doctype
    }
  }
}

const element* find(const element& e, std::string_view cls) {
  if (!e.tag.empty()) {
    auto it = e.attrs.find("class");
    if (it != e.attrs.end() && it->second == cls) return &e;
  }
  for (const auto& c : e.children)
    if (auto* hit = find(c, cls)) return hit;
  return nullptr;
}

bool hasFields(const element& e) {
  static constexpr std::array<std::string_view, 8> kFieldTags = {"a",     "i",      "img",    "form",
                                                                 "input", "button", "select", "textarea"};
  for (const auto& c : e.children) {
    if (std::find(kFieldTags.begin(), kFieldTags.end(), c.tag) != kFieldTags.end()) return true;
    if (hasFields(c)) return true;
  }
  return false;
}

}  // namespace sf::page
