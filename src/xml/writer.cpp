/*
 * Turns a node tree into text with a stack of its own in place of recursion. write() emits a start
 * tag as it pushes a node, and the node's text and end tag as it pops it; escape() fits values to
 * the place where they stand.
 */
#include "xml/writer.h"

#include "xml/chars.h"

namespace sf::xml {

namespace {

enum class context { text, attribute };

void escape(std::string& out, std::string_view s, context where) {
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      auto d = detail::decodeUtf8(s, i);
      if (d.size == 0 || !detail::isXmlChar(d.code)) {
        out += "\xEF\xBF\xBD";
        // An undecodable byte is passed singly, a decoded but forbidden character whole, so each
        // costs one U+FFFD.
        i += d.size == 0 ? 1 : d.size;
      } else {
        out.append(s.substr(i, d.size));
        i += d.size;
      }
      continue;
    }
    ++i;
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\r':
        // A raw CR would be read back as a line feed.
        out += "&#xD;";
        break;
      case '"':
        out += where == context::attribute ? "&quot;" : "\"";
        break;
      case '\n':
        // Strict reading turns a raw line feed or tab in an attribute value into a space; a
        // reference survives.
        out += where == context::attribute ? "&#xA;" : "\n";
        break;
      case '\t':
        out += where == context::attribute ? "&#x9;" : "\t";
        break;
      default:
        if (u < 0x20) {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
    }
  }
}

void writeName(std::string& out, const name& n) {
  if (!n.Space.empty()) {
    out += n.Space;
    out += ':';
  }
  out += n.Local;
}

void writeStart(std::string& out, const node& n) {
  out += '<';
  writeName(out, n.XMLName);
  for (const auto& a : n.Attr) {
    out += ' ';
    writeName(out, a.Name);
    out += "=\"";
    escape(out, a.Value, context::attribute);
    out += '"';
  }
  out += '>';
}

}  // namespace

std::string write(const node& root) {
  struct frame {
    const node* n;
    // Index of the child to write next; the node is finished when it reaches the number of
    // children.
    std::size_t next;
  };
  std::string out;
  std::vector<frame> stack;
  writeStart(out, root);
  stack.push_back({&root, 0});
  while (!stack.empty()) {
    frame& top = stack.back();
    if (top.next < top.n->Children.size()) {
      // The index advances before the push, which may move the frames and leave `top` dangling;
      // `child` refers to the tree and stays valid.
      const node& child = top.n->Children[top.next++];
      writeStart(out, child);
      stack.push_back({&child, 0});  // `top` is not used after this
      continue;
    }
    escape(out, top.n->Text, context::text);
    out += "</";
    writeName(out, top.n->XMLName);
    out += '>';
    stack.pop_back();
  }
  return out;
}

}  // namespace sf::xml
