// The window's page model built from markup: the lenient HTML parse, the walk into lines of controls with
// their forms, what every form would post as the markup set it up, and the refill of a refused form. Every
// control a line or a form names must be one the page owns, and every form a control points to one of the
// page's forms.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

#include "page/page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace d = sf::page;
  std::string_view markup(reinterpret_cast<const char*>(data), size);
  auto page = d::buildDesktopPage(markup, {{1, static_cast<int>(size % 5)}});
  if (!page) {
    if (page.error().message.empty()) std::abort();
    return 0;
  }
  std::set<const d::control*> owned;
  for (const auto& c : page->controls) owned.insert(c.get());
  std::set<const d::desktopForm*> forms;
  for (const auto& f : page->forms) forms.insert(f.get());
  for (const auto* column : {&page->left, &page->body})
    for (const auto& l : *column)
      for (const auto* c : l) {
        if (!owned.contains(c)) std::abort();
        if (c->form && !forms.contains(c->form)) std::abort();
      }
  for (const auto& f : page->forms) {
    for (const auto* c : f->fields)
      if (!owned.contains(c) || c->form != f.get()) std::abort();
    (void)d::formValues(*f, f->fields.empty() ? nullptr : f->fields.back(), d::initialValues);
  }
  // A form refilled with what it would post itself posts the same again (a single select marked twice
  // sends two values as markup but can hold only one).
  // (The first few forms only: each refill looks at every control, and pages hold hundreds of forms.)
  for (std::size_t i = 0; i < page->forms.size() && i < 4; ++i) {
    const auto& f = page->forms[i];
    auto sent = d::formValues(*f, nullptr, d::initialValues);
    bool oneEach = true;
    for (const auto* c : f->fields)
      if (c->kind == "select" && !c->multi &&
          std::count_if(c->choices.begin(), c->choices.end(), [](const d::choice& ch) { return ch.selected; }) > 1)
        oneEach = false;
    if (d::refill(*page, sent) && oneEach && d::formValues(*f, nullptr, d::initialValues) != sent) std::abort();
  }
  return 0;
}
