// Sliced files dropped on the queue page, and reordering the queue by dragging a row's handle onto
// another row.
#include "base/wide.h"
#include "desktop/win32/interaction.h"

namespace sf::desktop {

namespace {

// Both the height of the zones at the top and bottom edge and the distance scrolled for each mouse
// move inside them, in logical pixels.
constexpr int kScrollZone = 24;

// The row under a client point in logical pixels, scrolling first when a move nears the top or bottom.
control* rowAt(nativeWindow& w, int x, int y, bool move) {
  if (!w.page || x < sideWidth(*w.page, w.width) || x >= w.width || y < 0 || y >= w.height) return nullptr;
  if (move) {
    if (y < kScrollZone)
      w.setScroll(w.scroll - kScrollZone);
    else if (y > w.height - kScrollZone)
      w.setScroll(w.scroll + kScrollZone);
  }
  // Bands are in page coordinates, so the scroll is added, after any change made just above. With
  // y 100 and scroll 250, the row whose band holds 350 is found. The bottom is exclusive, so
  // touching bands never both match.
  for (auto& band : w.queueBands)
    if (band.top <= y + w.scroll && y + w.scroll < band.bottom) return band.row;
  return nullptr;
}

// Builds the text from the control's own label, which stays unmarked, so marks replace each other
// instead of piling up.
void relabel(nativeWindow& w, control* c, std::string_view mark) {
  if (!c) return;
  auto widget = w.widgets.find(c);
  if (widget == w.widgets.end()) return;
  auto t = base::wide(std::string(mark) + c->label);
  SetWindowTextW(widget->second, t.c_str());
}

}  // namespace

// Sends the import form as if its button had been used: the other fields are read from their
// widgets, and the paths go along as files under "file".
void importQueueFiles(nativeWindow& w, std::vector<std::string> paths) {
  if (w.busy || !w.queuePicker || paths.empty()) return;
  control& picker = *w.queuePicker;
  if (!picker.form) return;
  auto values = formValues(*picker.form, &picker, [&w](const control& f) { return w.read(f); });
  http::values files{{"file", std::move(paths)}};
  w.submit("POST", picker.form->path, std::move(values), std::move(files));
}

// Takes over the drop handle: both ways out call DragFinish, which frees it, so the names are
// copied out first.
void droppedFiles(nativeWindow& w, HDROP drop) {
  if (w.busy || !w.queuePicker) {
    DragFinish(drop);
    return;
  }
  std::vector<std::string> paths;
  UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < count; ++i) {
    // The length excludes the NUL, hence the buffer of n + 1 and the resize to the count really
    // copied.
    UINT n = DragQueryFileW(drop, i, nullptr, 0);
    if (n == 0) continue;
    std::wstring name(n + 1, L'\0');
    name.resize(DragQueryFileW(drop, i, name.data(), n + 1));
    paths.push_back(base::narrow(name));
  }
  importQueueFiles(w, std::move(paths));
  DragFinish(drop);
}

void hoverQueue(nativeWindow& w, control* target) {
  // Mouse moves arrive constantly; leaving early while the row is unchanged avoids rewriting the
  // labels each time.
  if (target == w.queueHover) return;
  relabel(w, w.queueHover, "≡ ");
  w.queueHover = target;
  relabel(w, target, "→ ");
}

void stopQueueDrag(nativeWindow& w) {
  // The mark is removed and the drag forgotten before the capture is released, because
  // ReleaseCapture sends WM_CAPTURECHANGED at once.
  hoverQueue(w, nullptr);
  w.queueDrag = nullptr;
  // After WM_CAPTURECHANGED the capture may belong to another window now; it is not ours to release.
  if (GetCapture() == w.h) ReleaseCapture();
}

// A press on a handle starts the drag, moves update the mark, and the release submits the new
// place. Without a drag, messages pass through untouched.
bool handleQueueMouse(nativeWindow& w, MSG& m) {
  if (m.message == WM_LBUTTONDOWN && !w.busy) {
    for (auto& band : w.queueBands) {
      auto widget = w.widgets.find(band.row);
      if (band.row->is(controlKind::queueHandle) && widget != w.widgets.end() && widget->second == m.hwnd) {
        w.queueDrag = band.row;
        // The main window takes the capture so that moves and the release still arrive when the
        // pointer leaves the handle or the window.
        SetCapture(w.h);
        return true;
      }
    }
  }
  if (!w.queueDrag) return false;
  if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
    stopQueueDrag(w);
    return true;
  }
  if (m.message != WM_MOUSEMOVE && m.message != WM_LBUTTONUP) return false;
  POINT p = m.pt;
  ScreenToClient(w.h, &p);
  // Physical to logical pixels: at 144 dpi, 300 becomes 200.
  int x = p.x * 96 / w.dpi, y = p.y * 96 / w.dpi;
  bool move = m.message == WM_MOUSEMOVE;
  control* target = rowAt(w, x, y, move);
  hoverQueue(w, target);
  if (move) return true;

  // Kept aside because stopQueueDrag clears w.queueDrag.
  control* dragged = w.queueDrag;
  stopQueueDrag(w);
  if (!target || target == dragged || !dragged->form) return true;
  auto values = formValues(*dragged->form, dragged, [&w](const control& f) { return w.read(f); });
  // Set after the form's values are gathered, so these two replace whatever the form holds under
  // the same names.
  values["op"] = {"move"};
  values["to"] = {target->value};
  w.submit("POST", dragged->form->path, std::move(values));
  return true;
}

void installShellHooks(nativeWindow& w) {
  w.hooks.queueMouse = handleQueueMouse;
  w.hooks.droppedFiles = droppedFiles;
  w.hooks.stopQueueDrag = stopQueueDrag;
  w.hooks.refreshTimeline = [](nativeWindow& win) { win.updateTimeline(); };
  w.hooks.runCopies = [](nativeWindow& win, std::string_view name) { return win.runCopies(name); };
}

}  // namespace sf::desktop
