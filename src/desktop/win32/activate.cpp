// Using a control: links and downloads, form posts with their confirmations, paging, the opening program,
// the import button and the finish-time pages of the timeline. Everything runs on the window thread and
// reaches the program through submit.
#include <charconv>
#include <functional>
#include <string>

#include "base/utf8.h"
#include "base/wide.h"
#include "desktop/win32/interaction.h"

namespace sf::desktop {

namespace {

std::function<INT_PTR(const std::wstring&)>& webOpener() {
  static std::function<INT_PTR(const std::wstring&)> open;
  return open;
}

constexpr UINT kConfirmStyle = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;  // 0x124

int decimal(std::string_view s, int fallback) {
  int v = fallback;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() ? v : fallback;
}

void setOne(http::values& v, const std::string& name, std::string value) {
  v[name] = {std::move(value)};
}

void turnPage(nativeWindow& w, control& c) {
  if (!w.page || c.value.empty()) return;
  auto pages = w.page->pages;
  pages[decimal(c.name, 0)] = decimal(c.value, 0);
  auto built = buildDesktopPage(w.markup, pages);
  if (!built) {
    w.message(built.error().message, MB_ICONERROR);
    return;
  }
  w.page = std::make_shared<desktopPage>(std::move(*built));
  w.draw(false);
}

// The last dot's extension of a file name ("a.gcode.3mf" -> "3mf"); "" without one.
std::string extensionOf(std::string_view name) {
  auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

// Asks where to save the answer under the suggested name: the chosen path, "" when the user cancelled or
// the dialog failed (which is said).
std::string saveTarget(nativeWindow& w, std::string_view suggested) {
  auto chosen = saveDialog(w, suggested, extensionOf(suggested));
  if (!chosen) {
    w.message(chosen.error().message, MB_ICONERROR);
    return {};
  }
  return std::move(*chosen);
}

bool webAddress(std::string_view route) {
  return route.starts_with("https://") || route.starts_with("http://");
}

void followRoute(nativeWindow& w, const control& c) {
  const std::string& route = c.route;
  if (c.external) {
    // Only web addresses go to the system: it would start a program named by any other text.
    auto target = webAddress(route) ? base::wideZ(route) : std::nullopt;
    INT_PTR r = 0;
    if (target && webOpener())
      r = webOpener()(*target);
    else if (target)
      r = reinterpret_cast<INT_PTR>(ShellExecuteW(w.h, L"open", target->c_str(), nullptr, nullptr, 1));
    if (r <= 32) w.message("系统无法打开官网", MB_ICONERROR);
    return;
  }
  if (!c.saveAs.empty()) {
    auto target = saveTarget(w, c.saveAs);
    if (!target.empty()) w.submit("GET", route, {}, {}, std::move(target));
    return;
  }
  w.submit("GET", route);
}

// The question with each "{name}" replaced by the first value sent under that name.
std::string question(std::string_view text, const http::values& values) {
  std::string out;
  while (!text.empty()) {
    auto open = text.find('{');
    auto close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) break;
    out += text.substr(0, open);
    out += http::firstValue(values, std::string(text.substr(open + 1, close - open - 1)));
    text.remove_prefix(close + 1);
  }
  out += text;
  return out;
}

bool hasField(const desktopForm& form, std::string_view name) {
  for (const control* f : form.fields)
    if (f->name == name) return true;
  return false;
}

void submitForm(nativeWindow& w, control& button) {
  const desktopForm& form = *button.form;
  if (button.closes) {
    PostMessageW(w.h, WM_CLOSE, 0, 0);
    return;
  }
  auto values = formValues(form, &button, [&w](const control& f) { return w.read(f); });
  // The answer to the button's question is the post's confirmation. A form with a tick box of its own
  // for it is asked only once the box is ticked (unticked, the action refuses), and the box stays the
  // user's to tick.
  if (!button.confirm.empty()) {
    bool ownBox = hasField(form, "confirm");
    if (!ownBox || http::firstValue(values, "confirm") == "yes") {
      if (w.message(question(button.confirm, values), kConfirmStyle) != IDYES) return;
      if (!ownBox) setOne(values, "confirm", "yes");
    }
  }
  if (!form.post) {
    w.submit("GET", "/?" + http::encodeValues(values));
    return;
  }
  http::values picked;
  for (control* f : form.fields)
    if (f->is(controlKind::file)) {
      auto chosen = w.files.find(f);
      picked[f->name] = chosen == w.files.end() ? std::vector<std::string>{} : chosen->second;
    }
  std::string target;
  if (!button.saveAs.empty()) {
    target = saveTarget(w, button.saveAs);
    if (target.empty()) return;
  }
  w.submit("POST", form.path, std::move(values), std::move(picked), std::move(target));
}

// The opening program is kept by its form's action: the path chosen, or "" for the system's default.
void sendOpener(nativeWindow& w, const control& c, std::string path) {
  if (!c.form) return;
  auto values = formValues(*c.form, nullptr, [&w](const control& f) { return w.read(f); });
  setOne(values, "path", std::move(path));
  w.submit("POST", c.form->path, std::move(values));
}

void chooseApp(nativeWindow& w, const control& c) {
  auto chosen = fileDialog(w, "选择打开 3MF 的应用", "应用程序 (*.exe)", "*.exe", "", "exe", dialogMode::open);
  if (!chosen) {
    w.message(chosen.error().message, MB_ICONERROR);
    return;
  }
  if (chosen->empty()) return;
  sendOpener(w, c, std::move(chosen->front()));
}

void nextFinishPage(nativeWindow& w, const control& c) {
  int copies = w.hooks.runCopies ? w.hooks.runCopies(w, c.name) : 0;
  if (copies <= 2) return;
  int pages = (copies + 1) / 2;
  int& shown = w.clockPages[c.name];
  shown = (shown + 1) % pages;
  if (w.hooks.refreshTimeline) w.hooks.refreshTimeline(w);
}

}  // namespace

void setWebOpener(std::function<INT_PTR(const std::wstring& url)> open) {
  webOpener() = std::move(open);
}

void nativeWindow::activate(control& c) {
  if (busy) return;
  if (hooks.activate) {
    hooks.activate(*this, c);
    return;
  }
  const controlKind k = c.type;
  if (k == controlKind::file) {
    auto chosen = pickFiles(*this, c);
    if (!chosen) {
      message(chosen.error().message, MB_ICONERROR);
      return;
    }
    if (chosen->empty()) return;
    files[&c] = std::move(*chosen);
    draw(true);
  } else if (k == controlKind::link || k == controlKind::machineCard) {
    followRoute(*this, c);
  } else if (k == controlKind::pager) {
    turnPage(*this, c);
  } else if (k == controlKind::button) {
    if (c.form) submitForm(*this, c);
  } else if (k == controlKind::chooseApp) {
    chooseApp(*this, c);
  } else if (k == controlKind::resetApp) {
    sendOpener(*this, c, "");
  } else if (k == controlKind::timeStop) {
    nextFinishPage(*this, c);
  } else if (k == controlKind::queueImport) {
    auto chosen = fileDialog(*this, "导入切片", "3MF 切片 (*.3mf)", "*.3mf", "", "", dialogMode::openMany);
    if (!chosen) {
      message(chosen.error().message, MB_ICONERROR);
      return;
    }
    importQueueFiles(*this, std::move(*chosen));
  }
}

}  // namespace sf::desktop
