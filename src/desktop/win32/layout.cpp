// The Win32 step of the layout: the pure placement (page/layout.cpp) measured with the window's fonts
// and pictures, then one widget made per box at the place it gives; and reading the user's input back from
// the widgets.
#include <algorithm>

#include "base/utf8.h"
#include "base/wide.h"
#include "desktop/win32/window.h"

namespace sf::desktop {

// Only records the place in logical layout units; side widgets and page widgets go to separate
// lists. The window itself is not moved here.
void nativeWindow::place(HWND hwnd, bool sideFlag, int x, int y, int w, int h) {
  (sideFlag ? side : parts).push_back(placed{hwnd, sideFlag, x, y, w, h});
}

// Creates the widget tiny at the origin, since its place comes later. The id is used up only on
// success, and a null return leaves the maps untouched.
HWND nativeWindow::makeControl(const wchar_t* cls, std::string_view label, DWORD style, DWORD exStyle, bool sideFlag,
                               control* c) {
  int id = nextID + 1;
  auto t = base::wide(label);
  HWND hwnd = CreateWindowExW(exStyle, cls, t.c_str(), style | WS_CHILD | WS_VISIBLE, 0, 0, 2, 2, h,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
  if (!hwnd) return nullptr;
  nextID = id;
  send(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(normal), FALSE);
  if (sideFlag) sideHandles.insert(hwnd);
  // A widget made without a control is in neither map, so read() and enableAll() never meet it.
  if (c) {
    buttons[id] = c;
    widgets[c] = hwnd;
  }
  return hwnd;
}

// The windows go before the bitmaps and brushes they show. Tooltips are popups in neither list, so
// they are destroyed separately. The final assignment drops all the stale handles at once.
void widgetSet::clearWidgets() {
  for (auto& p : side) DestroyWindow(p.hwnd);
  for (auto& p : parts) DestroyWindow(p.hwnd);
  for (HBITMAP b : bitmaps) freeGDI(b);
  for (auto& [hwnd, brush] : swatches) freeGDI(brush);
  for (auto& [hwnd, rack] : racks)
    if (rack.tip) DestroyWindow(rack.tip);
  *this = widgetSet{};
}

void nativeWindow::reset() {
  // Comes first, while the row's widget and the bands still exist; afterwards the drag would refer
  // to things already gone.
  if (queueDrag) clearQueueDrag();
  queueBands.clear();
  queuePicker = nullptr;
  clearWidgets();
}

HFONT nativeWindow::fontOf(fontKind f) const {
  switch (f) {
    case fontKind::bold:
      return bold;
    case fontKind::heading:
      return heading;
    case fontKind::brand:
      return brand;
    default:
      return normal;
  }
}

// Width of one line in logical pixels, 0 for empty text or on failure. The memory DC is made at
// the first use and then shared with wrapped().
int nativeWindow::measure(fontKind f, std::string_view text) {
  HFONT font = fontOf(f);
  if (!font || text.empty()) return 0;
  if (!measureDC) measureDC = CreateCompatibleDC(nullptr);
  if (!measureDC) return 0;
  auto t = base::wide(text);
  // The previous font is put back after measuring, so the shared DC never keeps one of the
  // window's fonts selected.
  HGDIOBJ before = SelectObject(measureDC, font);
  SIZE size{};
  BOOL ok = GetTextExtentPoint32W(measureDC, t.c_str(), static_cast<int>(t.size()), &size);
  SelectObject(measureDC, before);
  if (!ok) return 0;
  // At 120 dpi, 101 device pixels are 80.8 logical ones and give 81.
  return (size.cx * 96 + dpi - 1) / dpi;  // rounded up: a text never gets less room than it needs
}

// How text controls draw their text: wrapped at spaces, a word too long for the width broken inside it.
constexpr UINT kTextFormat = DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS;

// Height in logical pixels of the text broken at the given logical width. It uses the text
// controls' own format flags, since other flags could break lines elsewhere and cut off the last
// one.
int nativeWindow::wrapped(fontKind f, std::string_view text, int width) {
  HFONT font = fontOf(f);
  if (!font || text.empty() || width <= 0) return 0;
  if (!measureDC) measureDC = CreateCompatibleDC(nullptr);
  if (!measureDC) return 0;
  auto t = base::wide(text);
  HGDIOBJ before = SelectObject(measureDC, font);
  RECT r{0, 0, scale(width), 0};
  // DT_CALCRECT only measures: nothing is drawn, and the return value is the height.
  int hgt = DrawTextW(measureDC, t.c_str(), static_cast<int>(t.size()), &r, kTextFormat | DT_CALCRECT);
  SelectObject(measureDC, before);
  return hgt > 0 ? (hgt * 96 + dpi - 1) / dpi : 0;
}

// The callbacks hold this window and the input points at its page and files, so use the result at
// once and don't store it beyond them.
layoutInput nativeWindow::layoutFor(int w, int hgt) {
  layoutInput in;
  in.page = page.get();
  in.width = w;
  in.height = hgt;
  in.measure = [this](fontKind f, std::string_view t) { return measure(f, t); };
  in.wrap = [this](fontKind f, std::string_view t, int width) { return wrapped(f, t, width); };
  in.pictures = [this](const control& c) -> std::optional<base::extent> {
    const image* img = pictureOf(c);
    if (!img) return std::nullopt;
    return base::extent{img->width, img->height};
  };
  in.files = &files;
  return in;
}

// Rebuilds every widget from the page. With keep, what the user typed or chose is first saved into
// the model, so the new widgets show it again; without it, unsaved input is lost.
void nativeWindow::draw(bool keep) {
  size();
  // A very small window, such as a minimized one, keeps its present widgets instead of being laid
  // out for a useless size.
  if (width < 200 || height < 100) return;
  decltype(files) kept;
  if (keep) {
    // Must run before reset(), which destroys the widgets it reads. The chosen files are not held
    // by widgets, so they are carried across the reset by hand.
    snapshot();
    kept = files;
  }
  // Painting is off while widgets are destroyed and made, which avoids flicker; every path from
  // here has to reach the matching TRUE below.
  send(h, WM_SETREDRAW, FALSE, 0);
  reset();
  if (keep) files = std::move(kept);
  // New widgets: the timeline reads its values and makes its texts afresh.
  clockFieldsChanged = true;
  textsPage = nullptr;
  auto laid = layoutPage(layoutFor(width, height));
  for (const auto& b : laid.widgets) make(b);
  queueBands = laid.bands;
  queuePicker = laid.queuePicker;
  total = laid.total;
  // Windows offers file drops only while the page has an import button.
  DragAcceptFiles(h, queuePicker != nullptr);
  if (hooks.refreshTimeline) hooks.refreshTimeline(*this);
  // Until this call the new widgets all sit at the origin, so it is needed even when the scroll
  // position has not changed.
  setScroll(scroll);
  send(h, WM_SETREDRAW, TRUE, 0);
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// Makes the widget of one box and records where it goes; the real position is applied by setScroll.
void nativeWindow::make(const widgetBox& b) {
  // Creates and records in one step. A null result means nothing was recorded, so callers that go
  // on to send messages check it.
  auto one = [&](const wchar_t* cls, std::string_view t, DWORD style, DWORD ex) {
    HWND f = makeControl(cls, t, style, ex, b.side, b.c);
    if (f) place(f, b.side, b.x, b.y, b.w, b.h);
    return f;
  };
  control* c = b.c;
  switch (b.what) {
    case widgetKind::text:
      if (HWND s = one(L"STATIC", b.text, SS_NOPREFIX | SS_EDITCONTROL, 0)) {
        if (b.font != fontKind::normal) send(s, WM_SETFONT, reinterpret_cast<WPARAM>(fontOf(b.font)), FALSE);
        colourText(s, b);
      }
      return;
    case widgetKind::edit:
      one(L"EDIT", b.text, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
      return;
    case widgetKind::password:
      one(L"EDIT", b.text, WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, WS_EX_CLIENTEDGE);
      return;
    case widgetKind::textarea:
      one(L"EDIT", b.text, WS_VSCROLL | WS_TABSTOP | ES_WANTRETURN | ES_AUTOVSCROLL | ES_MULTILINE, WS_EX_CLIENTEDGE);
      return;
    case widgetKind::fileButton:
      one(L"BUTTON", b.text, WS_TABSTOP | BS_PUSHBUTTON, 0);
      return;
    case widgetKind::listBox: {
      // No sorting style here or in the combo box: item i must stay choice i, because read() turns
      // item indexes back into choices.
      HWND f = one(L"LISTBOX", "", WS_VSCROLL | WS_TABSTOP | LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT, WS_EX_CLIENTEDGE);
      if (!f) return;
      for (std::size_t i = 0; i < c->choices.size(); ++i) {
        auto t = base::wide(c->choices[i].label);
        send(f, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
        if (c->choices[i].selected) send(f, LB_SETSEL, TRUE, static_cast<LPARAM>(i));
      }
      return;
    }
    case widgetKind::dropList:
    case widgetKind::comboEdit: {
      bool drop = b.what == widgetKind::dropList;
      HWND f =
          one(L"COMBOBOX", "", WS_VSCROLL | WS_TABSTOP | CBS_HASSTRINGS | (drop ? CBS_DROPDOWNLIST : CBS_DROPDOWN), 0);
      if (!f) return;
      // With no choice flagged the first one is shown; with several flagged the last one wins.
      int current = 0;
      for (std::size_t i = 0; i < c->choices.size(); ++i) {
        auto t = base::wide(c->choices[i].label);
        send(f, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
        if (c->choices[i].selected) current = static_cast<int>(i);
      }
      // An editable box gets its text directly, which need not match any choice; a pure list can
      // only select an item.
      if (!drop) {
        auto t = base::wide(b.text);
        send(f, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
      } else if (!c->choices.empty()) {
        send(f, CB_SETCURSEL, static_cast<WPARAM>(current), 0);
      }
      return;
    }
    case widgetKind::checkbox:
      if (HWND f = one(L"BUTTON", b.text, WS_TABSTOP | BS_MULTILINE | BS_AUTOCHECKBOX, 0)) {
        send(f, BM_SETCHECK, c->checked ? BST_CHECKED : BST_UNCHECKED, 0);
        if (c->name == "skipHeadDetection" || c->name == "final") switchLabels[f] = c;
      }
      return;
    case widgetKind::button:
    case widgetKind::cardButton:
      one(L"BUTTON", b.text, WS_TABSTOP | BS_MULTILINE, 0);
      return;
    case widgetKind::cardPicture:
      if (HWND p = one(L"BUTTON", "", WS_TABSTOP | BS_BITMAP, 0)) machinePicture(*c, p);
      return;
    case widgetKind::queueHandle:
    case widgetKind::timeStop:
      // SS_NOTIFY lets a static control receive the mouse itself. Without it clicks would fall
      // through to the parent, and handleQueueMouse could not match the handle by its window.
      one(L"STATIC", b.text, SS_NOTIFY | SS_NOPREFIX, 0);
      return;
    case widgetKind::queueImport:
      one(L"BUTTON", b.text, WS_TABSTOP | BS_PUSHBUTTON, 0);
      return;
    case widgetKind::figure:
      if (HWND f = one(L"STATIC", b.text, SS_NOPREFIX | SS_RIGHT, 0))
        send(f, WM_SETFONT, reinterpret_cast<WPARAM>(fontOf(b.font)), FALSE);
      return;
    case widgetKind::picture:
      picture(b);
      return;
    case widgetKind::swatch:
      swatch(b);
      return;
    case widgetKind::clockMark:
      clockMark(b);
      return;
    case widgetKind::progressBar:
      progressBar(b);
      return;
    case widgetKind::plateStrip:
      plateStrip(b);
      return;
    case widgetKind::timeline:
      timeline(b);
      return;
  }
}

std::string nativeWindow::text(HWND widget) const {
  auto n = static_cast<std::size_t>(send(widget, WM_GETTEXTLENGTH, 0, 0));
  std::wstring buf(n + 1, L'\0');
  auto got = static_cast<std::size_t>(send(widget, WM_GETTEXT, n + 1, reinterpret_cast<LPARAM>(buf.data())));
  // The reported length may be larger than the text really copied, so the smaller count is used,
  // which also drops the NUL.
  buf.resize(std::min(got, n));
  return base::narrow(buf);
}

// Gives the values a form would send. An empty list means no value, as for an unticked checkbox or
// a control without a widget, while an empty text field gives one empty string. The const_cast
// only serves the map lookup.
std::vector<std::string> nativeWindow::read(const control& c) {
  auto found = widgets.find(const_cast<control*>(&c));
  if (found == widgets.end()) return {};
  HWND w = found->second;
  if (c.is(controlKind::checkbox)) {
    if (send(w, BM_GETCHECK, 0, 0) == BST_CHECKED) return {c.value};
    return {};
  }
  if (c.is(controlKind::select) && c.multi) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < c.choices.size(); ++i)
      if (send(w, LB_GETSEL, i, 0) > 0) out.push_back(c.choices[i].value);
    return out;
  }
  if (c.is(controlKind::select)) {
    // CB_ERR is negative, so an empty selection gives no value.
    auto i = send(w, CB_GETCURSEL, 0, 0);
    if (i < 0 || static_cast<std::size_t>(i) >= c.choices.size()) return {};
    return {c.choices[static_cast<std::size_t>(i)].value};
  }
  std::string t = text(w);
  // Typed text equal to a choice's label is sent as that choice's value; anything else is sent as
  // typed.
  if (c.is(controlKind::suggest))
    for (auto& ch : c.choices)
      if (ch.label == t) return {ch.value};
  return {t};
}

// Copies the widgets' state into the model so that draw(true) can rebuild them. A suggest field
// keeps its visible text, not the value read() would give: for label "A" with value "1" it stores
// "A".
void nativeWindow::snapshot() {
  for (auto& [c, w] : widgets) {
    const controlKind k = c->type;
    if (k == controlKind::edit || k == controlKind::password || k == controlKind::textarea ||
        k == controlKind::suggest) {
      c->value = text(w);
    } else if (k == controlKind::select) {
      auto chosen = read(*c);
      // Selection is compared by value, so choices sharing a value are all marked.
      for (auto& ch : c->choices) ch.selected = std::find(chosen.begin(), chosen.end(), ch.value) != chosen.end();
    } else if (k == controlKind::checkbox) {
      c->checked = send(w, BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
  }
}

}  // namespace sf::desktop
