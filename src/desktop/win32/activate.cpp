// Using a control: links and downloads, form posts with their confirmations, paging, the opening program,
// the import button and the finish-time pages of the timeline. Everything runs on the window thread and
// reaches the program through submit.
#include <charconv>
#include <functional>
#include <string>

#include "account/client.h"
#include "base/utf8.h"
#include "base/wide.h"
#include "desktop/win32/interaction.h"
#include "library/opener.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "store/files.h"
#include "store/migration.h"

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

void followRoute(nativeWindow& w, const control& c) {
  const std::string& route = c.route;
  if (route == account::settings().base) {
    auto target = base::wideZ(route);
    INT_PTR r = 0;
    if (target && webOpener())
      r = webOpener()(*target);
    else if (target)
      r = reinterpret_cast<INT_PTR>(ShellExecuteW(w.h, L"open", target->c_str(), nullptr, nullptr, 1));
    if (r <= 32) w.message("系统无法打开官网", MB_ICONERROR);
    return;
  }
  if (route.starts_with("/download?")) {
    auto chosen = saveDialog(w, downloadName(route), "3mf");
    if (!chosen) {
      w.message(chosen.error().message, MB_ICONERROR);
      return;
    }
    if (chosen->empty()) return;
    w.submit("GET", route, {}, {}, *chosen);
    return;
  }
  w.submit("GET", route);
}

void submitForm(nativeWindow& w, control& button) {
  const desktopForm& form = *button.form;
  auto values = formValues(form, &button, [&w](const control& f) { return w.read(f); });
  auto act = http::actionOf(values);
  if (act == "control") {
    auto device = http::firstValue(values, "deviceName");
    std::string detail = device + "　" + http::firstValue(values, "job");
    if (http::firstValue(values, "cmd") == "start")
      detail =
          device + "　" + http::firstValue(values, "fileName") + " · 第 " + http::firstValue(values, "plate") + " 盘";
    if (w.message("确认" + button.label + "？\n" + detail, kConfirmStyle) != IDYES) return;
    setOne(values, "confirm", "yes");
  } else if (act == "quit") {
    PostMessageW(w.h, WM_CLOSE, 0, 0);
    return;
  } else if (act == "unbind" && http::firstValue(values, "confirm") == "yes") {
    if (w.message("确定解除当前拓竹账号的绑定吗？使用这个工作台账号的其他设备也会同时解绑。", kConfirmStyle) != IDYES)
      return;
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
  if (act == "backup") {
    auto day = platform::stamp(platform::appleNow()).substr(0, 10);
    std::erase(day, '-');
    auto chosen = saveDialog(w, store::backupName(day), "swapforge");
    if (!chosen) {
      w.message(chosen.error().message, MB_ICONERROR);
      return;
    }
    if (chosen->empty()) return;
    target = std::move(*chosen);
  }
  w.submit("POST", form.path, std::move(values), std::move(picked), std::move(target));
}

void chooseApp(nativeWindow& w) {
  auto chosen = fileDialog(w, "选择打开 3MF 的应用", "应用程序 (*.exe)", "*.exe", "", "exe", dialogMode::open);
  if (!chosen) {
    w.message(chosen.error().message, MB_ICONERROR);
    return;
  }
  if (chosen->empty()) return;
  const std::string& path = chosen->front();
  if (!library::acceptableOpener(path)) {
    w.message("请选择应用程序 .exe", MB_ICONERROR);
    return;
  }
  if (auto stored = storeOpener(w, path); !stored) {
    w.message(stored.error().message, MB_ICONERROR);
    return;
  }
  w.draw(true);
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

std::string downloadName(std::string_view route) {
  auto q = route.find('?');
  auto id =
      q == std::string_view::npos ? std::string() : http::firstValue(http::queryValues(route.substr(q + 1)), "id");
  return std::string(base::truncateRunes(id, 8)) + ".gcode.3mf";
}

Result<void> storeOpener(nativeWindow& w, std::string_view path) {
  return store::atomic(w.a->base / platform::toPath(library::kOpenerFile), path);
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
    chooseApp(*this);
  } else if (k == controlKind::resetApp) {
    if (auto stored = storeOpener(*this, ""); !stored) {
      message(stored.error().message, MB_ICONERROR);
      return;
    }
    draw(true);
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
