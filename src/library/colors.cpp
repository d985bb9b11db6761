/*
 * Adds a colour to the user's palette or gives an existing one an alias, in both cases after
 * checking the new name against the names now shown. Aliases are stored apart from the colours,
 * keyed by colour id, so built-in colours are never changed.
 */
#include "library/colors.h"

#include "base/utf8.h"
#include "library/lists.h"
#include "platform/ids.h"

namespace sf::library {

namespace {

// Six hexadecimal digits in upper case without "#", or "" when the value is not one.
std::string hexValue(std::string_view text) {
  if (text.starts_with('#')) text.remove_prefix(1);
  std::string out;
  for (char c : text) {
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return {};
    out += c;
  }
  // The short form is refused too: "#abc" leaves three digits and gives "".
  return out.size() == 6 ? out : std::string();
}

}  // namespace

Result<void> setColor(json& book, const std::vector<json>& builtin, std::string_view id, std::string_view name,
                      std::string_view hex) {
  if (!book.is_object()) book = json::object();
  auto& palette = book["filamentPalette"];
  if (!palette.is_object()) palette = json::object();
  auto& custom = listIn(palette, "custom");
  auto& names = palette["names"];
  if (!names.is_object()) names = json::object();

  auto clean = std::string(base::trimSpace(name));
  if (clean.empty() || base::runeCount(clean) > kColorNameLimit) return fail("请填写颜色名称");

  std::vector<const json*> all;
  // These pointers reach into builtin and custom, so they must not be used after the push_back
  // into custom below.
  for (const auto& c : builtin) all.push_back(&c);
  for (const auto* c : doc::rows(custom)) all.push_back(c);
  bool known = false;
  for (const auto* c : all) {
    auto colourID = doc::str(doc::at(*c, "id"));
    if (!id.empty() && colourID == id) {
      known = true;
      continue;
    }
    // An alias hides the colour's own title: once "Blue" is shown as "Sky", "Sky" is taken and
    // "Blue" is free.
    auto shown = doc::str(doc::at(names, colourID));
    if (shown.empty()) shown = doc::title(*c);
    if (base::equalFold(shown, clean)) return fail("已有同名颜色");
  }

  if (!id.empty()) {
    if (!known) return fail("色块不存在");
    names[std::string(id)] = clean;
    return {};
  }
  // Reached only for a new colour; with an id, hex is ignored.
  auto value = hexValue(hex);
  if (value.empty()) return fail("颜色值须为六位十六进制");
  custom.push_back({{"id", "personal-" + platform::uid()}, {"family", "我的自定义"}, {"name", clean}, {"hex", value}});
  return {};
}

}  // namespace sf::library
