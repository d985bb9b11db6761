// Helpers for page-model tests: markup wrapped in the workbench frame, and plain views of the lines.
#pragma once

#include <string>
#include <vector>

#include "page/page.h"

namespace sf::page::test {

// The markup inside the main column of a signed-in frame (whose side holds one link).
inline std::string framed(const std::string& main) {
  return "<!DOCTYPE html><html><head><title>t</title></head><body><div class=\"side\"><a href=\"/\">工作台</a></div>"
         "<div class=\"main\">" +
         main + "</div></body></html>";
}

// "kind:label" of each control of a line, joined by " | ".
inline std::string show(const line& l) {
  std::string out;
  for (const auto* c : l) {
    if (!out.empty()) out += " | ";
    out += c->kind + ":" + c->label;
  }
  return out;
}

inline std::vector<std::string> show(const std::vector<line>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(show(l));
  return out;
}

// Every control of the lines, in order.
inline std::vector<const control*> all(const std::vector<line>& lines) {
  std::vector<const control*> out;
  for (const auto& l : lines) out.insert(out.end(), l.begin(), l.end());
  return out;
}

inline std::vector<const control*> ofKind(const std::vector<line>& lines, const std::string& kind) {
  std::vector<const control*> out;
  for (const auto* c : all(lines))
    if (c->kind == kind) out.push_back(c);
  return out;
}

// The first control of that kind and label, or null.
inline const control* findControl(const std::vector<line>& lines, const std::string& kind, const std::string& label) {
  for (const auto* c : all(lines))
    if (c->kind == kind && c->label == label) return c;
  return nullptr;
}

}  // namespace sf::page::test
