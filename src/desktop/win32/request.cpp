// The window half of the request bridge: the busy state and its title, one background request at a time,
// taking its outcome back on the window thread, and the shell's message boxes.
#include <thread>

#include "base/wide.h"
#include "desktop/win32/window.h"
#include "platform/paths.h"

namespace sf::desktop {

void nativeWindow::enableAll(bool on) {
  for (auto& [id, c] : buttons)
    if (HWND w = GetDlgItem(h, id)) EnableWindow(w, on);
}

void nativeWindow::submit(std::string method, std::string path, http::values values, http::values filesToSend,
                          std::string target, bool restore) {
  if (busy) return;
  busy = true;
  SetWindowTextW(h, base::wide(kBusyTitle).c_str());
  enableAll(false);
  // The task touches nothing of the window but the outcome slot and the posted message.
  std::thread([app = a, slot = pending, hwnd = h, method = std::move(method), path = std::move(path),
               values = std::move(values), filesToSend = std::move(filesToSend), target = std::move(target), restore] {
    desktopRequest r{method, path, values, filesToSend};
    slot->put(perform(*app, r, target.empty() ? std::filesystem::path() : platform::toPath(target), restore));
    PostMessageW(hwnd, kDoneMessage, 0, 0);
  }).detach();
}

void nativeWindow::done() {
  auto o = pending->take();
  if (!o) return;
  busy = false;
  SetWindowTextW(h, base::wide(kTitle).c_str());
  enableAll(true);
  if (o->err) {
    message(o->err->message, MB_ICONERROR);
    return;
  }
  if (o->saved) {
    message("文件已保存。", MB_ICONINFORMATION);
    return;
  }
  newPage();
  route = o->path;
  markup = std::move(o->markup);
  page = std::move(o->page);
  scroll = 0;
  draw(false);
  if (!page) return;
  // The action offered to open its output: the page's button for that asks its question, and Yes presses it.
  if (o->askOpen) {
    for (auto& ln : page->body)
      for (auto& c : ln)
        if (c->is(controlKind::button) && c->form && !c->offer.empty()) {
          if (message(c->offer, MB_YESNO | MB_ICONQUESTION) == IDYES) activate(*c);
          return;
        }
  }
  if (page->login) {
    for (auto& ln : page->body)
      for (auto& c : ln)
        if (c->name == "user") {
          if (auto w = widgets.find(&*c); w != widgets.end()) SetFocus(w->second);
          return;
        }
  }
}

int nativeWindow::message(std::string_view text, UINT style) {
  if (hooks.messageBox) return hooks.messageBox(*this, text, style);
  return MessageBoxW(h, base::wide(text).c_str(), base::wide(kCaption).c_str(), style);
}

}  // namespace sf::desktop
