/*
 * Keeps the compiled page templates in one map and renders pages from them. loadScreens has to
 * succeed first; until then executeScreen fails because the template is not found. The two body
 * templates are rendered into the same data that the outer template then reads, so their order
 * before "screen" matters.
 */
#include "app/screens.h"

#include <map>
#include <memory>
#include <mutex>

#include "base/assets.h"
#include "base/escape.h"

namespace sf::app {

namespace {

using tmpl = kainjow::mustache::mustache;

std::map<std::string, std::unique_ptr<tmpl>>& screens() {
  static std::map<std::string, std::unique_ptr<tmpl>> m;
  return m;
}

// layout.html defines "screen"; every other file is named after itself.
std::string templateName(std::string_view asset) {
  // Both cuts rely on loadScreens having checked the prefix and the suffix: "assets/library.html"
  // becomes "library".
  auto file = asset.substr(std::string_view("assets/").size());
  file.remove_suffix(std::string_view(".html").size());
  return file == "layout" ? "screen" : std::string(file);
}

Result<std::string> execute(const std::string& name, mdata& data) {
  auto it = screens().find(name);
  if (it == screens().end()) return fail("模板 " + name + " 不存在");
  auto out = it->second->render(data);
  // Rendering can fail too and reports it through the template's own state, so validity is tested
  // again here.
  if (!it->second->is_valid()) return fail(it->second->error_message());
  return out;
}

}  // namespace

Result<void> loadScreens() {
  // Filled aside and moved into place only when everything compiled and the required names exist;
  // a failure leaves the earlier set untouched.
  std::map<std::string, std::unique_ptr<tmpl>> loaded;
  for (auto name : base::assetNames()) {
    if (!name.starts_with("assets/") || !name.ends_with(".html")) continue;
    auto text = base::asset(name);
    auto t = std::make_unique<tmpl>(std::string(*text));
    if (!t->is_valid()) return fail(std::string(name) + ": " + t->error_message());
    t->set_custom_escape([](const std::string& s) { return base::htmlEscape(s); });
    loaded[templateName(name)] = std::move(t);
  }
  for (auto need : {"screen", "library", "factory"})
    if (!loaded.count(need)) return fail(std::string("缺少页面模板 ") + need);
  screens() = std::move(loaded);
  return {};
}

void unloadScreens() {
  screens().clear();
}

Result<std::string> executeScreen(mdata& data) {
  data.set("libraryBody", TRY(execute("library", data)));
  data.set("factoryBody", TRY(execute("factory", data)));
  return execute("screen", data);
}

}  // namespace sf::app
