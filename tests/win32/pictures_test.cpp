// Pictures, swatches, the plate strip and the switch painter, checked down to the pixel.
#include <cstring>

#include "base/base64.h"
#include "win32/window_fixture.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace sf::desktop {
namespace {

std::string png(int w, int h, std::uint32_t rgba = 0xFF0000FF) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) std::memcpy(&px[i], &rgba, 4);
  int n = 0;
  unsigned char* out = stbi_write_png_to_mem(px.data(), w * 4, w, h, 4, &n);
  std::string s(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
  STBIW_FREE(out);
  return s;
}

// A small real PNG whose header claims another size: what a crafted preview looks like.
std::string claiming(int w, int h) {
  std::string s = png(2, 2);
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  };
  put(16, static_cast<std::uint32_t>(w));
  put(20, static_cast<std::uint32_t>(h));
  return s;
}

// The 32-bit pixels of a bitmap, top-down, as 0x00RRGGBB-ish DIB words (blue lowest).
std::vector<std::uint32_t> pixels(HBITMAP bmp, int w, int h) {
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
  std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
  HDC dc = GetDC(nullptr);
  GetDIBits(dc, bmp, 0, static_cast<UINT>(h), out.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  return out;
}

std::uint32_t rgb(int r, int g, int b) {
  return (static_cast<std::uint32_t>(r) << 16) | (g << 8) | b;
}

TEST(pictures, bitmapScalesByNearestNeighbourAndFlattensAlphaOnGrey) {
  image half{1, 1, {0, 0, 0, 128}};
  HBITMAP b = makeBitmap(half, 3, 2);
  ASSERT_NE(b, nullptr);
  for (auto p : pixels(b, 3, 2)) EXPECT_EQ(p & 0xFFFFFF, rgb(124, 124, 124));
  DeleteObject(b);

  image clear{1, 1, {10, 20, 30, 0}};
  EXPECT_EQ(scaledPixels(clear, 1, 1).at(0), 0xFF000000u | rgb(250, 250, 250));

  image stripe{3, 1, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255}};
  b = makeBitmap(stripe, 6, 2);
  auto px = pixels(b, 6, 2);
  const std::uint32_t want[] = {rgb(255, 0, 0), rgb(255, 0, 0), rgb(0, 255, 0),
                                rgb(0, 255, 0), rgb(0, 0, 255), rgb(0, 0, 255)};
  for (int j = 0; j < 6; ++j) {
    EXPECT_EQ(px[j] & 0xFFFFFF, want[j]) << j;
    EXPECT_EQ(px[6 + j] & 0xFFFFFF, want[j]) << j;
  }
  DeleteObject(b);
  EXPECT_EQ(makeBitmap(stripe, 0, 4), nullptr);
  EXPECT_EQ(makeBitmap(stripe, 4, -1), nullptr);
}

TEST(pictures, displaySizes) {
  struct row {
    int iw, ih, limit, w, h;
  } rows[] = {
      {1000, 500, 190, 190, 95},  // a wide preview in a 400 column
      {500, 1000, 190, 72, 145},  // a tall one is limited by height
      {100, 100, 56, 56, 56},     // the monitor logo in the side column
      {1, 1000, 190, 0, 0},       // too thin to show
      {0, 10, 190, 0, 0},
  };
  for (auto& r : rows) {
    auto e = imageBox(r.iw, r.ih, r.limit);
    EXPECT_EQ(e.width, r.w) << r.iw << "x" << r.ih;
    EXPECT_EQ(e.height, r.h) << r.iw << "x" << r.ih;
  }
  EXPECT_EQ(machineBox(200, 100).width, 64);
  EXPECT_EQ(machineBox(200, 100).height, 32);
  EXPECT_EQ(machineBox(100, 200).height, 65);
  EXPECT_EQ(machineBox(100, 200).width, 32);
}

TEST(pictures, theHeaderIsCheckedBeforeDecoding) {
  EXPECT_TRUE(decodeImage(png(4, 3)));
  auto size = imageSize(claiming(8000, 8000));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 8000);
  EXPECT_FALSE(decodeImage(claiming(8000, 8000)));  // 64 million pixels: refused unread
  EXPECT_FALSE(decodeImage(claiming(40, 40)));      // the data does not match its header
  EXPECT_FALSE(decodeImage("GIF89a not a picture"));
  EXPECT_FALSE(decodeImage(""));
}

TEST(pictures, imagesOfThePage) {
  winDesk t;
  t.client(1000, 700);
  t.servePages([](const http::request& r) {
    auto which = http::firstValue(r.query(), "img");
    if (which == "wide") return png(1000, 500);
    if (which == "tall") return png(500, 1000);
    if (which == "huge") return claiming(8000, 8000);
    return std::string("not a picture");
  });
  // Three columns of 250: the wide one is limited to 190.
  t.show(screen(R"(<img src="/monitor-logo.png" alt="">)",
                R"(<table><tr><td><img src="/?img=wide"></td><td><img src="/?img=tall"></td>
                   <td><img src="/?img=huge"></td><td><img src="/?img=none"></td></tr></table>)"));
  ASSERT_EQ(t.w.parts.size(), 2u);  // a picture that cannot be shown takes no room
  auto bitmapStatic = [&](const placed& p) { return (GetWindowLongW(p.hwnd, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP; };
  ASSERT_TRUE(bitmapStatic(t.w.parts[0]));
  EXPECT_EQ(t.w.parts[0].w, 190);
  EXPECT_EQ(t.w.parts[0].h, 95);
  ASSERT_TRUE(bitmapStatic(t.w.parts[1]));
  EXPECT_EQ(t.w.parts[1].w, 72);
  EXPECT_EQ(t.w.parts[1].h, 145);
  EXPECT_NE(send(t.w.parts[0].hwnd, STM_GETIMAGE, IMAGE_BITMAP, 0), 0);
  // The side column: the monitor logo is at most 56 wide in a side of 149.
  ASSERT_EQ(t.w.side.size(), 1u);
  EXPECT_LE(t.w.side[0].w, 56);
  EXPECT_GT(t.w.side[0].w, 0);
  EXPECT_EQ(t.w.bitmaps.size(), 3u);
}

// Transparent parts of a picture take the colour of the panel it sits on: the dark brand panel of the
// sign-in page, the light page elsewhere.
TEST(pictures, transparencyBlendsOntoThePanelBehind) {
  image half{1, 1, {0, 0, 0, 128}};
  HBITMAP b = makeBitmap(half, 2, 2, 0x363A45);
  ASSERT_NE(b, nullptr);
  for (auto p : pixels(b, 2, 2)) EXPECT_EQ(p & 0xFFFFFF, rgb(26, 28, 34));  // half way from black to #363A45
  DeleteObject(b);

  winDesk t;
  t.client(1000, 700);
  t.servePages([](const http::request&) { return png(4, 4, 0x00FFFFFF); });  // wholly transparent white
  auto centre = [&](const placed& p) {
    auto bmp = reinterpret_cast<HBITMAP>(send(p.hwnd, STM_GETIMAGE, IMAGE_BITMAP, 0));
    EXPECT_NE(bmp, nullptr);
    return bmp ? pixels(bmp, p.w, p.h).at(static_cast<std::size_t>(p.h / 2) * p.w + p.w / 2) & 0xFFFFFF : 0u;
  };
  t.show(R"(<div class="brand"><img src="/?img=a"></div><div class="sheet"><p>登录</p><img src="/?img=b"></div>)");
  ASSERT_TRUE(t.w.page->login);
  ASSERT_EQ(t.w.side.size(), 1u);
  EXPECT_EQ(centre(t.w.side[0]), rgb(0x36, 0x3A, 0x45));
  ASSERT_EQ(t.w.parts.size(), 2u);
  EXPECT_EQ(centre(t.w.parts[1]), rgb(0xF7, 0xF7, 0xF7));
  t.show(screen(R"(<img src="/?img=a">)", R"(<img src="/?img=b">)"));
  ASSERT_EQ(t.w.side.size(), 1u);
  EXPECT_EQ(centre(t.w.side[0]), rgb(0xF7, 0xF7, 0xF7)) << "the side of a signed-in page is light";
}

TEST(pictures, swatchesPaintTheirColour) {
  winDesk t;
  t.client(1000, 700);
  t.show(screen("", R"(<div class="palette"><i style="background-color:#146B4A"></i><i style="background-color:#zz"></i>
      <span>绿</span></div><form><label>颜色<i style="background-color:#FF8800"></i><input type="checkbox" name="c"></label></form>)"));
  ASSERT_EQ(t.w.swatches.size(), 2u);
  const placed& sw = t.w.parts[0];
  EXPECT_EQ(sw.w, 16);
  EXPECT_EQ(sw.h, 16);
  EXPECT_EQ(sw.y, 18 + 4);
  // Painted as the window paints it: the colour inside a grey frame (a near-white one shows on the page).
  HDC screenDC = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screenDC);
  HBITMAP canvas = CreateCompatibleBitmap(screenDC, 16, 16);
  HGDIOBJ old = SelectObject(mem, canvas);
  DRAWITEMSTRUCT item{};
  item.CtlType = ODT_STATIC;
  item.hwndItem = sw.hwnd;
  item.hDC = mem;
  item.rcItem = RECT{0, 0, 16, 16};
  EXPECT_TRUE(send(t.w.h, WM_DRAWITEM, static_cast<WPARAM>(GetDlgCtrlID(sw.hwnd)), reinterpret_cast<LPARAM>(&item)));
  EXPECT_EQ(GetPixel(mem, 8, 8), RGB(0x14, 0x6B, 0x4A));
  EXPECT_EQ(GetPixel(mem, 0, 8), RGB(0x9A, 0x9A, 0x9A));
  EXPECT_EQ(GetPixel(mem, 15, 15), RGB(0x9A, 0x9A, 0x9A));
  SelectObject(mem, old);
  DeleteObject(canvas);
  DeleteDC(mem);
  ReleaseDC(nullptr, screenDC);
  // The check box with a colour: its swatch 5 lower, the box 20 to the right and 20 narrower.
  control* box = t.all("checkbox").at(0);
  const placed* bp = t.where(t.w.widgets.at(box));
  const placed* ss = nullptr;
  for (auto& p : t.w.parts)
    if (t.w.swatches.count(p.hwnd) && &p != &sw) ss = &p;
  ASSERT_NE(ss, nullptr);
  EXPECT_EQ(bp->x, ss->x + 20);
  EXPECT_EQ(bp->y + 5, ss->y);
}

TEST(pictures, plateStripShowsThumbnailsOrThePlaceholder) {
  winDesk t;
  t.client(1000, 700);
  std::string good = base::base64Encode(png(8, 8, 0xFF00FF00));
  std::string wide = base::base64Encode(claiming(5000, 10));
  t.show(screen("", "<div class=\"plate-strip\"><span data-caption=\"盘 1\" data-thumb=\"" + good +
                        "\"></span><span data-caption=\"盘 2\" data-thumb=\"%%%\"></span><span data-caption=\"盘 3\" "
                        "data-thumb=\"" +
                        wide + "\"></span><span>无标题</span></div>"));
  ASSERT_EQ(t.w.parts.size(), 1u);
  HWND list = t.w.parts[0].hwnd;
  EXPECT_EQ(className(list), "SysListView32");
  EXPECT_EQ(t.w.parts[0].h, 156);
  EXPECT_EQ(send(list, LVM_GETITEMCOUNT, 0, 0), 3);
  wchar_t caption[32] = {};
  LVITEMW item{};
  item.iSubItem = 0;
  item.pszText = caption;
  item.cchTextMax = 32;
  send(list, LVM_GETITEMTEXTW, 1, reinterpret_cast<LPARAM>(&item));
  EXPECT_STREQ(caption, L"盘 2");
  POINT pt{};
  send(list, LVM_GETITEMPOSITION, 2, reinterpret_cast<LPARAM>(&pt));
  auto images = reinterpret_cast<HIMAGELIST>(send(list, LVM_GETIMAGELIST, LVSIL_NORMAL, 0));
  ASSERT_NE(images, nullptr);
  EXPECT_EQ(ImageList_GetImageCount(images), 3);
  int cx = 0, cy = 0;
  ImageList_GetIconSize(images, &cx, &cy);
  EXPECT_EQ(cx, 76);
  // Draw each image and look at its middle: green, then the lilac placeholder twice.
  const COLORREF want[] = {RGB(0, 255, 0), RGB(236, 232, 244), RGB(236, 232, 244)};
  HDC screenDC = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screenDC);
  HBITMAP canvas = CreateCompatibleBitmap(screenDC, 76, 76);
  HGDIOBJ old = SelectObject(mem, canvas);
  for (int i = 0; i < 3; ++i) {
    ImageList_Draw(images, i, mem, 0, 0, ILD_NORMAL);
    EXPECT_EQ(GetPixel(mem, 38, 38), want[i]) << i;
  }
  SelectObject(mem, old);
  DeleteObject(canvas);
  DeleteDC(mem);
  ReleaseDC(nullptr, screenDC);
}

// Paints the switch of a check box into a bitmap through the window's WM_NOTIFY and returns its pixels.
std::vector<std::uint32_t> paintSwitch(winDesk& t, HWND box, LRESULT& result, DWORD stage = CDDS_PREPAINT) {
  const int w = 200, h = 28;
  HDC screenDC = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screenDC);
  HBITMAP canvas = CreateCompatibleBitmap(screenDC, w, h);
  HGDIOBJ old = SelectObject(mem, canvas);
  RECT all{0, 0, w, h};
  FillRect(mem, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  NMCUSTOMDRAW nm{};
  nm.hdr = {box, static_cast<UINT_PTR>(GetDlgCtrlID(box)), static_cast<UINT>(NM_CUSTOMDRAW)};
  nm.dwDrawStage = stage;
  nm.hdc = mem;
  nm.rc = all;
  result = send(t.w.h, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
  SelectObject(mem, old);
  auto px = pixels(canvas, w, h);
  DeleteObject(canvas);
  DeleteDC(mem);
  ReleaseDC(nullptr, screenDC);
  for (auto& p : px) p &= 0xFFFFFF;
  return px;
}

TEST(pictures, theFinalSwitchMovesItsKnob16PixelsWhenTicked) {
  winDesk t;
  t.client(1000, 700);
  t.show(screen("", R"(<form><label>最后一盘后不换盘<input type="checkbox" name="final" value="1"></label>
      <label>普通<input type="checkbox" name="other" value="1"></label></form>)"));
  auto boxes = t.all("checkbox");
  HWND sw = t.w.widgets.at(boxes[0]), plain = t.w.widgets.at(boxes[1]);
  const std::uint32_t white = rgb(255, 255, 255), violet = rgb(100, 59, 179), grey = rgb(0x99, 0x99, 0x99);
  auto at = [](const std::vector<std::uint32_t>& px, int x, int y) {
    return px[static_cast<std::size_t>(y) * 200 + x];
  };

  LRESULT r = 0;
  auto off = paintSwitch(t, sw, r);
  EXPECT_EQ(r, CDRF_SKIPDEFAULT);
  // Track from x 3 to 39, y 4 to 24; knob of 16 at x 5, y 6.
  EXPECT_EQ(at(off, 13, 14), white);
  EXPECT_EQ(at(off, 31, 14), grey);
  EXPECT_EQ(at(off, 1, 14), rgb(247, 247, 247));  // the rest is the window background

  send(sw, BM_SETCHECK, BST_CHECKED, 0);
  auto on = paintSwitch(t, sw, r);
  EXPECT_EQ(at(on, 13 + 16, 14), white);
  EXPECT_EQ(at(on, 11, 14), violet);
  // Knob edges: the first white column moves by exactly 16.
  auto firstWhite = [&](const std::vector<std::uint32_t>& px) {
    for (int x = 0; x < 60; ++x)
      if (at(px, x, 14) == white) return x;
    return -1;
  };
  EXPECT_EQ(firstWhite(on) - firstWhite(off), 16);

  // Other stages and other check boxes keep the standard drawing.
  paintSwitch(t, sw, r, CDDS_ITEMPREPAINT);
  EXPECT_NE(r, CDRF_SKIPDEFAULT);
  paintSwitch(t, plain, r);
  EXPECT_NE(r, CDRF_SKIPDEFAULT);
}

}  // namespace
}  // namespace sf::desktop
