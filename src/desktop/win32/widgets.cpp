// The controls that need their own drawing: pictures, machine-card pictures, colour swatches, the plate
// strip of thumbnails and the two check boxes drawn as switches.
#include <algorithm>

#include "base/base64.h"
#include "base/numeric.h"
#include "base/wide.h"
#include "desktop/win32/window.h"

namespace sf::desktop {

namespace {

// Builds the controls that show bitmaps, plain colours or custom drawing, and paints those that
// Windows leaves to the parent window. Builders such as picture and swatch create a control with
// makeControl, attach a bitmap or record the handle, then call place. The handles kept in
// swatches, clockMarks and switchLabels are how drawMark and drawSwitch later recognise what they
// are asked to paint. Bitmaps that stay attached to a control are kept in bitmaps until the layout
// is cleared.
constexpr std::string_view kMonitorLogo = "/monitor-logo.png";

// Light lilac stand-in for a thumbnail that cannot be shown.
image placeholder() {
  // One opaque pixel is enough, because plateStrip asks for the finished bitmap at the full icon
  // size.
  return image{1, 1, {236, 232, 244, 255}};
}

// Checks the dimensions before the full decode, so an oversized picture costs no pixel memory. Bad
// base64 or an unreadable size also gives nullopt, which plateStrip turns into the placeholder.
std::optional<image> thumbnail(std::string_view encoded) {
  auto bytes = base::base64Decode(encoded);
  if (!bytes) return std::nullopt;
  auto size = imageSize(*bytes);
  if (!size || size->width > kMaxThumbSide || size->height > kMaxThumbSide) return std::nullopt;
  return decodeImage(*bytes);
}

// A colour text of at most 32 bits of hexadecimal digits after one optional "#".
std::optional<std::uint32_t> parseColour(std::string_view text) {
  // One "#" is removed; a second one fails as a non-digit, and a lone "#" leaves nothing to parse.
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char ch : text) {
    int d = ch >= '0' && ch <= '9'   ? ch - '0'
            : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
            : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                     : -1;
    if (d < 0) return std::nullopt;
    // For "6F" v goes from 0 to 6 and then to 6 * 16 + 15 = 111.
    v = v * 16 + static_cast<unsigned>(d);
    // Tested after each digit, so the 64-bit value cannot wrap however long the text is. Leading
    // zeros do not count against the limit.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

HBITMAP nativeWindow::bitmap(const image& img, int w, int h) {
  return makeBitmap(img, w, h);
}

// Failures are cached too, as an empty optional, so a picture that cannot be shown is not
// requested again while its entry exists.
const image* nativeWindow::pictureOf(const control& c) {
  auto known = pictures.find(&c);
  if (known != pictures.end()) return known->second ? &*known->second : nullptr;
  std::string bytes;
  // These two pictures are embedded in the program; other routes are answered by a local request,
  // which needs the application pointer.
  if (c.route == kMonitorLogo || c.route == "/logo.png") {
    if (auto e = embeddedPicture(c.route)) bytes.assign(*e);
  } else if (a) {
    auto r = localRequest(*a, "GET", c.route, {}, {}, nullptr);
    if (r) bytes = std::move(r->data);
  }
  std::optional<image> img;
  if (!bytes.empty()) img = decodeImage(bytes);
  // The returned pointer refers into the map. Map nodes do not move when others are added, so it
  // holds until the entry is removed.
  auto& kept = pictures[&c] = std::move(img);
  return kept ? &*kept : nullptr;
}

void nativeWindow::picture(const widgetBox& b) {
  const image* img = b.c ? pictureOf(*b.c) : nullptr;
  if (!img) return;
  // Transparent parts take the colour of the panel the picture sits on.
  auto ground = page && page->login && b.side ? kBrandGround : kPageGround;
  HBITMAP bmp = makeBitmap(*img, scale(b.w), scale(b.h), ground);
  if (!bmp) return;
  HWND s = makeControl(L"STATIC", "", SS_BITMAP, 0, b.side, nullptr);
  if (!s) {
    // The bitmap is not yet in bitmaps, so nothing else would free it.
    freeGDI(bmp);
    return;
  }
  send(s, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp));
  bitmaps.push_back(bmp);
  place(s, b.side, b.x, b.y, b.w, b.h);
}

// Any failure leaves the button as it was, without a picture.
void nativeWindow::machinePicture(control& c, HWND button) {
  auto bytes = embeddedPicture(c.value);
  if (!bytes) return;
  auto img = decodeImage(*bytes);
  if (!img) return;
  auto box = machineBox(img->width, img->height);
  COLORREF face = GetSysColor(COLOR_BTNFACE);  // 0x00BBGGRR
  // COLORREF has red in its low byte while the ground is 0xRRGGBB, so the channels are swapped:
  // 0x00C8D0D4 becomes 0xD4D0C8.
  auto ground = static_cast<std::uint32_t>(GetRValue(face)) << 16 | GetGValue(face) << 8 | GetBValue(face);
  HBITMAP bmp = makeBitmap(*img, scale(box.width), scale(box.height), ground);
  if (!bmp) return;
  send(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bmp));
  bitmaps.push_back(bmp);
}

void nativeWindow::swatch(const widgetBox& b) {
  auto v = parseColour(b.colour);
  if (!v) return;
  HWND s = makeControl(L"STATIC", "", SS_OWNERDRAW, 0, b.side, nullptr);
  if (!s) return;
  // The number is read as 0xRRGGBB: "#FF8000" gives 255, 128, 0. Bits above the low 24 are
  // ignored. The brush must outlive this call because drawMark and controlColours use it at each
  // repaint.
  swatches[s] = CreateSolidBrush(RGB((*v >> 16) & 0xFF, (*v >> 8) & 0xFF, *v & 0xFF));
  place(s, b.side, b.x, b.y, b.w, b.h);
}

void nativeWindow::plateStrip(const widgetBox& b) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&icc);
  HWND list = makeControl(WC_LISTVIEWW, "", WS_TABSTOP | LVS_ICON | LVS_ALIGNLEFT | LVS_SINGLESEL, 0, false, nullptr);
  if (!list) return;
  int S = scale(76);
  // Without LVS_SHAREIMAGELISTS the list view destroys this image list together with itself.
  HIMAGELIST images = ImageList_Create(S, S, ILC_COLOR32, 1, 4);
  send(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
  send(list, LVM_SETICONSPACING, 0, MAKELPARAM(scale(145), scale(132)));
  int i = 0;
  for (auto& ch : b.c->choices) {
    image img = thumbnail(ch.value).value_or(placeholder());
    int index = -1;
    if (HBITMAP bmp = bitmap(img, S, S)) {
      // ImageList_Add copies the pixels, so the bitmap can be freed at once.
      index = ImageList_Add(images, bmp, nullptr);
      freeGDI(bmp);
    }
    // Must stay alive until the insert message returns, since the item points into it.
    auto caption = base::wide(ch.label);
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = i;
    item.pszText = caption.data();
    item.iImage = index;
    auto at = static_cast<int>(send(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    // Scaled from the whole offset, so rounding loss does not add up along the strip. At 120 DPI
    // item 1 lands at (145 + 24) * 120 / 96 = 211.
    POINT pt{(i * 145 + 24) * dpi / 96, scale(5)};
    send(list, LVM_SETITEMPOSITION32, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&pt));
    ++i;
  }
  place(list, false, b.x, b.y, b.w, b.h);
}

// An empty or invalid colour adds no entry, and controlColours then leaves the text colour alone.
void nativeWindow::colourText(HWND text, const widgetBox& b) {
  if (auto v = b.colour.empty() ? std::nullopt : parseColour(b.colour))
    textColours[text] = RGB((*v >> 16) & 0xFF, (*v >> 8) & 0xFF, *v & 0xFF);
}

void nativeWindow::progressBar(const widgetBox& b) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
  HWND bar = makeControl(PROGRESS_CLASSW, "", 0, 0, b.side, nullptr);
  if (!bar) return;
  // Text that is no number counts as 0, and 250 becomes 100.
  auto done = std::clamp<std::int64_t>(base::parseInteger(b.text).value_or(0), 0, 100);
  send(bar, PBM_SETRANGE32, 0, 100);
  send(bar, PBM_SETPOS, static_cast<WPARAM>(done), 0);
  place(bar, b.side, b.x, b.y, b.w, b.h);
}

void nativeWindow::clockMark(const widgetBox& b) {
  HWND s = makeControl(L"STATIC", "", SS_OWNERDRAW, 0, b.side, nullptr);
  if (!s) return;
  clockMarks.insert(s);
  place(s, b.side, b.x, b.y, b.w, b.h);
}

// The owner-drawn marks: a swatch, its colour inside a grey frame (so that a near-white filament shows on the
// light page too); a clock face with its hands at twelve and three, in the text's grey, on the page's ground.
bool nativeWindow::drawMark(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT r = item.rcItem;
  // Swatches need no SaveDC, as both fills take their brush directly and select nothing.
  if (auto sw = swatches.find(item.hwndItem); sw != swatches.end()) {
    FillRect(dc, &r, sw->second);
    HBRUSH frame = CreateSolidBrush(RGB(0x9A, 0x9A, 0x9A));
    FrameRect(dc, &r, frame);
    freeGDI(frame);
    return true;
  }
  // False lets the window procedure offer the item to drawRack next.
  if (!clockMarks.count(item.hwndItem)) return false;
  int saved = SaveDC(dc);
  FillRect(dc, &r, bgBrush);
  int side = std::min(r.right - r.left, r.bottom - r.top);
  int stroke = std::max(1, scale(2) * 3 / 4);
  HPEN pen = CreatePen(PS_SOLID, stroke, RGB(0x55, 0x55, 0x55));
  SelectObject(dc, pen);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  // The pen is centred on the outline, so the circle is inset to keep the stroke inside. With side
  // 32 and stroke 3, d is 29 and the offset is 1.
  int x = r.left + stroke / 2, y = r.top + stroke / 2, d = side - stroke;
  Ellipse(dc, x, y, x + d, y + d);
  int cx = x + d / 2, cy = y + d / 2;
  MoveToEx(dc, cx, cy, nullptr);
  LineTo(dc, cx, y + d / 5);  // the minute hand, at twelve
  MoveToEx(dc, cx, cy, nullptr);
  LineTo(dc, cx + d / 4, cy + d / 8);  // the hour hand, past three
  // Deselects the pen, which must not be deleted while the context still holds it.
  RestoreDC(dc, saved);
  freeGDI(pen);
  return true;
}

bool nativeWindow::drawSwitch(NMHDR* n, LRESULT& result) {
  if (!n || n->code != static_cast<UINT>(NM_CUSTOMDRAW)) return false;
  auto s = switchLabels.find(n->hwndFrom);
  if (s == switchLabels.end()) return false;
  auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(n);
  // The whole switch is painted at this first stage; other stages take the default path.
  if (cd->dwDrawStage != CDDS_PREPAINT) return false;
  HDC dc = cd->hdc;
  RECT r = cd->rc;
  int saved = SaveDC(dc);
  FillRect(dc, &r, bgBrush);
  bool checked = send(n->hwndFrom, BM_GETCHECK, 0, 0) == BST_CHECKED;
  HBRUSH track = CreateSolidBrush(checked ? RGB(100, 59, 179) : RGB(0x99, 0x99, 0x99));
  SelectObject(dc, GetStockObject(NULL_PEN));
  SelectObject(dc, track);
  int left = scale(3), top = (r.bottom - scale(20)) / 2;
  RoundRect(dc, left, top, left + scale(36), top + scale(20), scale(20), scale(20));
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  int d = scale(20) - scale(4);
  // At 96 DPI the knob is 16 wide and starts at 5 when off or 21 when on, leaving a gap of 2 at
  // either end of the track from 3 to 39.
  int kx = left + scale(2) + (checked ? scale(36) - scale(20) : 0);
  int ky = top + scale(2);
  Ellipse(dc, kx, ky, kx + d, ky + d);
  SelectObject(dc, normal);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  auto label = base::wide(s->second->label);
  RECT tr{left + scale(36) + scale(8), r.top, r.right, r.bottom};
  // Centred on the track: a label drawn at the top would sit above a short switch.
  DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &tr, DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
  if (GetFocus() == n->hwndFrom) DrawFocusRect(dc, &r);
  RestoreDC(dc, saved);
  freeGDI(track);
  // Keeps the check box from painting its own face over the switch.
  result = CDRF_SKIPDEFAULT;
  return true;
}

}  // namespace sf::desktop
