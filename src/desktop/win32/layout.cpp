// Lays the page model out as native controls: the side column, body lines in columns, one or more widgets
// per control, and reading the user's input back from them.
#include <algorithm>

#include "base/utf8.h"
#include "base/wide.h"
#include "desktop/win32/window.h"

namespace sf::desktop {

namespace {

constexpr int kSideWidth = 177;
constexpr int kButtonCap = 350;

bool isField(std::string_view k) {
  return k == "edit" || k == "password" || k == "textarea" || k == "file" || k == "select" || k == "suggest";
}

bool isButtonKind(std::string_view k) {
  return k == "button" || k == "link" || k == "pager" || k == "chooseApp" || k == "resetApp";
}

int runes(std::string_view s) {
  return static_cast<int>(base::runeCount(s));
}

// Every line break (CR LF, LF or CR alone) as CR LF, the way a multi-line edit shows it.
std::string crlf(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += "\r\n";
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else if (s[i] == '\n') {
      out += "\r\n";
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string baseName(std::string_view path) {
  auto cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

namespace metrics {

int textHeight(int r, int w, int g, int b) {
  if (w < g * r) return ((g * r - 1) / (w + 1)) * 22 + b;
  return b;
}

int buttonHeight(int r, int w) {
  return (r * 17 / (w + 1)) * 22 + 32;
}

int checkboxHeight(int r, int w) {
  return (r * 14 / (w + 1)) * 18 + 28;
}

int columnWidth(int m, int n) {
  return std::max((m - 6 * n + 6) / n, 20);
}

std::vector<int> queueTitleWidths(int m) {
  int first = std::min(m / 4, 165);
  int k = std::min(m / 6, 100);
  return {first, k, m - first - 2 * k - 18, k};
}

}  // namespace metrics

void nativeWindow::place(HWND hwnd, bool sideFlag, int x, int y, int w, int h) {
  (sideFlag ? side : parts).push_back(placed{hwnd, sideFlag, x, y, w, h});
}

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
  if (c) {
    buttons[id] = c;
    widgets[c] = hwnd;
  }
  return hwnd;
}

void nativeWindow::reset() {
  if (queueDrag) clearQueueDrag();
  queueBands.clear();
  queuePicker = nullptr;
  switchLabels.clear();
  for (auto& p : side) DestroyWindow(p.hwnd);
  for (auto& p : parts) DestroyWindow(p.hwnd);
  for (HBITMAP b : bitmaps) freeGDI(b);
  for (auto& [hwnd, brush] : swatches) freeGDI(brush);
  side.clear();
  parts.clear();
  bitmaps.clear();
  widgets = {};
  buttons = {};
  files = {};
  sideHandles = {};
  swatches = {};
  nextID = 100;
}

void nativeWindow::draw(bool keep) {
  size();
  if (width < 200 || height < 100) return;
  decltype(files) kept;
  if (keep) {
    snapshot();
    kept = files;
  }
  send(h, WM_SETREDRAW, FALSE, 0);
  reset();
  if (keep) files = std::move(kept);
  bool login = page && page->login;
  int a = login ? width * 36 / 100 : kSideWidth;
  if (!page) {
    if (HWND s = makeControl(L"STATIC", "正在打开栎舟工作台…", SS_NOPREFIX, 0, false, nullptr))
      place(s, false, 30, 42, 400, 40);
    total = 0;
  } else {
    int x0 = login ? 24 : 15;
    int y = login ? std::min(height / 4, 175) : 3;
    for (auto& ln : page->left)
      for (auto& c : ln) y += visual(*c, true, x0, y, a - x0 - 13) + 4;
    int sideEnd = y;
    int d = width - a - 45;
    y = 18;
    if (login) {
      d = std::min(d, 430);
      y = std::min(height / 6, 110);
    }
    for (auto& ln : page->body) {
      int n = static_cast<int>(ln.size());
      if (n == 0) continue;
      inTable = n > 1;
      int m = std::max(d, 100);
      int cw = metrics::columnWidth(m, n);
      std::vector<int> widths(static_cast<std::size_t>(n), cw);
      if (n == 4 && ln[1]->kind == "plateCount") widths = metrics::queueTitleWidths(m);
      int x = a + 23, lineHeight = 0;
      for (int j = 0; j < n; ++j) {
        lineHeight = std::max(lineHeight, visual(*ln[j], false, x, y, widths[j]));
        x += widths[j] + 6;
      }
      int next = y + lineHeight + 5;
      control* first = &*ln[0];
      if (first->kind == "queueHandle") queueBands.push_back(queueBand{first, y, next});
      if (first->kind == "timeStop" && !queueBands.empty()) queueBands.back().bottom = next;
      y = next;
    }
    inTable = false;
    total = std::max(y + 18, sideEnd + 8);
  }
  DragAcceptFiles(h, queuePicker != nullptr);
  if (hooks.refreshTimeline) hooks.refreshTimeline(*this);
  setScroll(scroll);
  send(h, WM_SETREDRAW, TRUE, 0);
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

int nativeWindow::visual(control& c, bool sideFlag, int x, int y, int w) {
  const std::string& k = c.kind;
  int top = y, extra = 0;
  if (isField(k) && !c.label.empty()) {
    if (HWND l = makeControl(L"STATIC", c.label, SS_NOPREFIX, 0, sideFlag, nullptr)) place(l, sideFlag, x, y, w, 22);
    top = y + 23;
    extra = 23;
  }
  auto field = [&](const wchar_t* cls, std::string_view t, DWORD style, DWORD ex, int hgt, int returned) {
    if (HWND f = makeControl(cls, t, style, ex, sideFlag, &c)) place(f, sideFlag, x, top, w, hgt);
    return returned + extra;
  };

  if (k == "edit") return field(L"EDIT", c.value, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, 32, 32);
  // The typed password survives a re-layout with keep like every other field.
  if (k == "password")
    return field(L"EDIT", c.value, WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, WS_EX_CLIENTEDGE, 32, 32);
  if (k == "textarea")
    return field(L"EDIT", crlf(c.value), WS_VSCROLL | WS_TABSTOP | ES_WANTRETURN | ES_AUTOVSCROLL | ES_MULTILINE,
                 WS_EX_CLIENTEDGE, 74, 74);
  if (k == "file") {
    std::string t;
    auto picked = files.find(&c);
    if (picked != files.end() && !picked->second.empty()) {
      t = baseName(picked->second.front());
      if (picked->second.size() > 1) t += " 等 " + std::to_string(picked->second.size()) + " 个文件";
    } else {
      t = c.multi ? "选择一个或多个文件…" : "选择文件…";
    }
    return field(L"BUTTON", t, WS_TABSTOP | BS_PUSHBUTTON, 0, 32, 32);
  }
  if (k == "select" && c.multi) {
    HWND f = makeControl(L"LISTBOX", "", WS_VSCROLL | WS_TABSTOP | LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT,
                         WS_EX_CLIENTEDGE, sideFlag, &c);
    if (f) {
      for (std::size_t i = 0; i < c.choices.size(); ++i) {
        auto t = base::wide(c.choices[i].label);
        send(f, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
        if (c.choices[i].selected) send(f, LB_SETSEL, TRUE, static_cast<LPARAM>(i));
      }
      place(f, sideFlag, x, top, w, 91);
    }
    return 91 + extra;
  }
  if (k == "select" || k == "suggest") {
    bool drop = k == "select";
    HWND f = makeControl(L"COMBOBOX", "",
                         WS_VSCROLL | WS_TABSTOP | CBS_HASSTRINGS | (drop ? CBS_DROPDOWNLIST : CBS_DROPDOWN), 0,
                         sideFlag, &c);
    if (f) {
      int current = 0;
      std::string shown = c.value;
      bool matched = false;
      for (std::size_t i = 0; i < c.choices.size(); ++i) {
        auto t = base::wide(c.choices[i].label);
        send(f, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
        if (c.choices[i].selected) current = static_cast<int>(i);
        if (!drop && !matched && c.choices[i].value == c.value) {
          shown = c.choices[i].label;
          matched = true;
        }
      }
      if (drop) {
        if (!c.choices.empty()) send(f, CB_SETCURSEL, static_cast<WPARAM>(current), 0);
      } else {
        auto t = base::wide(shown);
        send(f, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
      }
      place(f, sideFlag, x, top, w, 220);
    }
    return 32 + extra;
  }
  if (k == "checkbox") {
    if (!c.color.empty()) {
      swatch(sideFlag, x, y + 5, c.color);
      x += 20;
      w -= 20;
    }
    int hgt = metrics::checkboxHeight(runes(c.label), w);
    if (HWND f = makeControl(L"BUTTON", c.label, WS_TABSTOP | BS_MULTILINE | BS_AUTOCHECKBOX, 0, sideFlag, &c)) {
      send(f, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
      if (c.name == "skipHeadDetection" || c.name == "final") switchLabels[f] = &c;
      place(f, sideFlag, x, y, w, hgt);
    }
    return hgt;
  }
  if (isButtonKind(k)) {
    std::string t = c.label;
    if (k == "chooseApp") t = "选择应用 · " + (hooks.openerName ? hooks.openerName(*this) : std::string());
    if (!sideFlag && !inTable) w = std::min(w, kButtonCap);
    int hgt = metrics::buttonHeight(runes(t), w);
    if (HWND f = makeControl(L"BUTTON", t, WS_TABSTOP | BS_MULTILINE, 0, sideFlag, &c))
      place(f, sideFlag, x, y, w, hgt);
    return hgt;
  }
  if (k == "machineCard") {
    if (HWND f = makeControl(L"BUTTON", c.label, WS_TABSTOP | BS_MULTILINE, 0, sideFlag, &c))
      place(f, sideFlag, x + 80, y, w - 80, 80);
    if (HWND p = makeControl(L"BUTTON", "", WS_TABSTOP | BS_BITMAP, 0, sideFlag, &c)) {
      machinePicture(c, p);
      place(p, sideFlag, x, y, 76, 80);
    }
    return 85;
  }
  if (k == "queueHandle") {
    if (HWND f = makeControl(L"STATIC", "≡ " + c.label, SS_NOTIFY | SS_NOPREFIX, 0, sideFlag, &c))
      place(f, sideFlag, x, y, w, 48);
    return 48;
  }
  if (k == "queueImport") {
    if (HWND f = makeControl(L"BUTTON", c.label, WS_TABSTOP | BS_PUSHBUTTON, 0, sideFlag, &c))
      place(f, sideFlag, x, y, w, 62);
    queuePicker = &c;
    return 62;
  }
  if (k == "timeStop") {
    if (HWND f = makeControl(L"STATIC", c.label, SS_NOTIFY | SS_NOPREFIX, 0, sideFlag, &c))
      place(f, sideFlag, x, y, w, 30);
    return 30;
  }
  if (k == "plateCount" || k == "timeTotal" || k == "gramTotal") {
    if (HWND f = makeControl(L"STATIC", c.label, SS_NOPREFIX | SS_RIGHT, 0, sideFlag, &c)) {
      send(f, WM_SETFONT, reinterpret_cast<WPARAM>(bold), FALSE);
      place(f, sideFlag, x, y, w, 56);
    }
    return 56;
  }
  if (k == "image") return picture(c, sideFlag, x, y, w);
  if (k == "swatch") {
    swatch(sideFlag, x, y + 4, c.color);
    return 22;
  }
  if (k == "plateStrip") return plateStrip(c, x, y, w);

  // Texts, headings and table cells.
  HFONT f = normal;
  int b = 23, g = 17;
  if (k == "h1")
    f = heading, b = 42, g = 28;
  else if (k == "h2")
    f = bold, b = 31, g = 20;
  else if (k == "strong" || k == "th")
    f = bold, b = 23, g = 17;
  if (sideFlag && c.label == "打印工作台")
    f = heading, b = 35;
  else if (sideFlag && c.label == "栎舟")
    f = brand, b = 43;
  int hgt = metrics::textHeight(runes(c.label), w, g, b);
  if (HWND s = makeControl(L"STATIC", c.label, SS_NOPREFIX, 0, sideFlag, nullptr)) {
    send(s, WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
    place(s, sideFlag, x, y, w, hgt);
  }
  return hgt;
}

std::string nativeWindow::text(HWND widget) const {
  auto n = static_cast<std::size_t>(send(widget, WM_GETTEXTLENGTH, 0, 0));
  std::wstring buf(n + 1, L'\0');
  auto got = static_cast<std::size_t>(send(widget, WM_GETTEXT, n + 1, reinterpret_cast<LPARAM>(buf.data())));
  buf.resize(std::min(got, n));
  return base::narrow(buf);
}

std::vector<std::string> nativeWindow::read(const control& c) {
  auto found = widgets.find(const_cast<control*>(&c));
  if (found == widgets.end()) return {};
  HWND w = found->second;
  if (c.kind == "checkbox") {
    if (send(w, BM_GETCHECK, 0, 0) == BST_CHECKED) return {c.value};
    return {};
  }
  if (c.kind == "select" && c.multi) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < c.choices.size(); ++i)
      if (send(w, LB_GETSEL, i, 0) > 0) out.push_back(c.choices[i].value);
    return out;
  }
  if (c.kind == "select") {
    auto i = send(w, CB_GETCURSEL, 0, 0);
    if (i < 0 || static_cast<std::size_t>(i) >= c.choices.size()) return {};
    return {c.choices[static_cast<std::size_t>(i)].value};
  }
  std::string t = text(w);
  if (c.kind == "suggest")
    for (auto& ch : c.choices)
      if (ch.label == t) return {ch.value};
  return {t};
}

void nativeWindow::snapshot() {
  for (auto& [c, w] : widgets) {
    const std::string& k = c->kind;
    if (k == "edit" || k == "password" || k == "textarea" || k == "suggest") {
      c->value = text(w);
    } else if (k == "select") {
      auto chosen = read(*c);
      for (auto& ch : c->choices) ch.selected = std::find(chosen.begin(), chosen.end(), ch.value) != chosen.end();
    } else if (k == "checkbox") {
      c->checked = send(w, BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
  }
}

}  // namespace sf::desktop
