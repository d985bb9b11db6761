#include "page/layout.h"

#include <algorithm>
#include <cstdint>

#include "base/utf8.h"

namespace sf::page {

namespace {

constexpr int kSideWidth = 177;
constexpr int kButtonCap = 350;
// A printer card: its picture is 80 high; the name button and the card's lines sit this far right of it.
constexpr int kCardIndent = 84;
constexpr int kCardName = 34;
constexpr int kCardPicture = 85;
constexpr std::string_view kMonitorLogo = "/monitor-logo.png";
// Room a widget's own chrome takes from its text: the box of a check box, the edges of a button.
constexpr int kCheckboxChrome = 20;
constexpr int kButtonChrome = 10;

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

// The width a text needs: its per-character estimate, or more when the measured text is wider.
int units(const layoutInput& in, fontKind f, std::string_view text, int perRune, int chrome) {
  int estimate = perRune * runes(text);
  if (!in.measure || text.empty()) return estimate;
  int measured = in.measure(f, text);
  return measured > 0 ? std::max(estimate, measured + chrome) : estimate;
}

bool isField(controlKind k) {
  switch (k) {
    case controlKind::edit:
    case controlKind::password:
    case controlKind::textarea:
    case controlKind::file:
    case controlKind::select:
    case controlKind::suggest:
      return true;
    default:
      return false;
  }
}

std::string fileText(const layoutInput& in, control& c) {
  if (in.files) {
    auto picked = in.files->find(&c);
    if (picked != in.files->end() && !picked->second.empty()) {
      std::string t = baseName(picked->second.front());
      if (picked->second.size() > 1) t += " 等 " + std::to_string(picked->second.size()) + " 个文件";
      return t;
    }
  }
  return c.multi ? "选择一个或多个文件…" : "选择文件…";
}

// What a suggestion list shows in its edit: the label of the first choice whose value is the control's value.
std::string suggestText(const control& c) {
  for (const auto& ch : c.choices)
    if (ch.value == c.value) return ch.label;
  return c.value;
}

// The height of a text wrapped to w as the window draws it; `least` when that is more, or without the window.
int wrappedAtLeast(const layoutInput& in, fontKind f, std::string_view text, int w, int least) {
  if (!in.wrap || text.empty()) return least;
  return std::max(least, in.wrap(f, text, w));
}

// The longest texts the timeline writes into its widgets after the layout (the texts change with every edit,
// so their room is made for the longest): a finish list of two copies far ahead, and the figures.
constexpr std::string_view kLongestFinishList =
    "第 8888 盘预计完成　2026-12-31 23:59　·　第 8888 盘预计完成　2026-12-31 23:59　›  88/88";
std::string_view longestFigure(controlKind k) {
  switch (k) {
    case controlKind::plateCount:
      return "打印盘数\n8888";
    case controlKind::gramTotal:
      return "总克数\n8888.8 g";
    default:
      return "打印总时长\n888 小时 88 分钟";
  }
}

int placeText(const layoutInput& in, control& c, bool side, int x, int y, int w, std::vector<widgetBox>& out) {
  fontKind f = fontKind::normal;
  int b = 23, g = 17;
  switch (c.type) {
    case controlKind::h1:
      f = fontKind::heading, b = 42, g = 28;
      break;
    case controlKind::h2:
      f = fontKind::bold, b = 31, g = 20;
      break;
    case controlKind::strong:
    case controlKind::th:
      f = fontKind::bold;
      break;
    default:
      break;
  }
  if (side && c.style == "title")
    f = fontKind::heading, b = 35;
  else if (side && c.style == "wordmark")
    f = fontKind::brand, b = 43;
  if (!c.color.empty()) {  // a swatch before the text
    out.push_back({widgetKind::swatch, nullptr, side, x, y + 4, 16, 16, {}, fontKind::normal, c.color});
    x += 20;
    w -= 20;
  }
  int hgt = metrics::wrappedTextHeight(units(in, f, c.label, g, 0), w, b);
  // A printer state's text in the colour of its family.
  static const std::pair<std::string_view, std::string_view> kStateColours[] = {{"printing", "2F7D5B"},
                                                                                {"paused", "B7791F"},
                                                                                {"finished", "3B6FB3"},
                                                                                {"failed", "C0392B"},
                                                                                {"offline", "808080"}};
  std::string colour;
  for (auto& [family, rgb] : kStateColours)
    if (c.style == family) colour = rgb;
  // The window wraps as it draws: its own count of lines replaces the estimate, which counts every
  // character as wide as a Chinese one and so leaves empty lines under a long Latin key.
  if (in.wrap) {
    int lines = in.wrap(f, c.label, w), one = in.wrap(f, "国", w);
    if (lines > 0 && one > 0) hgt = std::max(b + lines - one, lines);
  }
  out.push_back({widgetKind::text, nullptr, side, x, y, w, hgt, c.label, f, std::move(colour)});
  return hgt;
}

}  // namespace

namespace metrics {

int wrappedTextHeight(int u, int w, int b) {
  if (w < u) return ((u - 1) / (w + 1)) * 22 + b;
  return b;
}

int wrappedButtonHeight(int u, int w) {
  return (u / (w + 1)) * 22 + 32;
}

int wrappedCheckboxHeight(int u, int w) {
  return (u / (w + 1)) * 18 + 28;
}

int textHeight(int r, int w, int g, int b) {
  return wrappedTextHeight(g * r, w, b);
}

int buttonHeight(int r, int w) {
  return wrappedButtonHeight(r * 17, w);
}

int checkboxHeight(int r, int w) {
  return wrappedCheckboxHeight(r * 14, w);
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

int toLogical(int device, int dpi) {
  return dpi > 0 ? device * 96 / dpi : device;
}

int toDevice(int logical, int dpi) {
  return logical * dpi / 96;
}

deviceRect onScreen(const widgetBox& b, int offset, int dpi) {
  return {toDevice(b.x, dpi), toDevice(b.y - offset, dpi), toDevice(b.w, dpi), toDevice(b.h, dpi)};
}

scrollOffsets scrollFor(int position, int total, int height, int sideBottom) {
  int body = std::clamp(position, 0, std::max(total - height, 0));
  return {body, std::min(body, std::max(sideBottom - height, 0))};
}

base::extent imageBox(int iw, int ih, int limit) {
  if (iw <= 0 || ih <= 0) return {};
  std::int64_t h0 = static_cast<std::int64_t>(limit) * ih / iw;
  std::int64_t height = std::min<std::int64_t>(h0, 145);
  std::int64_t width = static_cast<std::int64_t>(iw) * height / ih;
  if (h0 <= 0 || width <= 0) return {};
  return {static_cast<int>(width), static_cast<int>(height)};
}

int placeControl(const layoutInput& in, control& c, bool side, bool inTable, int x, int y, int w,
                 std::vector<widgetBox>& out) {
  const controlKind k = c.type;
  int top = y, extra = 0;
  if (isField(k) && !c.label.empty()) {
    int indent = c.color.empty() ? 0 : 20;  // the swatch of the colour the field sets
    if (indent) out.push_back({widgetKind::swatch, nullptr, side, x, y + 3, 16, 16, {}, fontKind::normal, c.color});
    int hgt = wrappedAtLeast(in, fontKind::normal, c.label, w - indent, 22);
    out.push_back({widgetKind::text, nullptr, side, x + indent, y, w - indent, hgt, c.label, fontKind::normal, {}});
    top = y + hgt + 1;
    extra = hgt + 1;
  }
  auto field = [&](widgetKind what, std::string text, int hgt, int returned) {
    out.push_back({what, &c, side, x, top, w, hgt, std::move(text), fontKind::normal, {}});
    return returned + extra;
  };
  auto box = [&](widgetKind what, std::string text, int hgt, fontKind f = fontKind::normal) {
    out.push_back({what, &c, side, x, y, w, hgt, std::move(text), f, {}});
  };

  switch (k) {
    case controlKind::edit:
      return field(widgetKind::edit, c.value, 32, 32);
    // The typed password survives a re-layout with keep like every other field.
    case controlKind::password:
      return field(widgetKind::password, c.value, 32, 32);
    case controlKind::textarea:
      return field(widgetKind::textarea, crlf(c.value), 74, 74);
    case controlKind::file:
      return field(widgetKind::fileButton, fileText(in, c), 32, 32);
    case controlKind::select:
      if (c.multi) return field(widgetKind::listBox, {}, 91, 91);
      return field(widgetKind::dropList, {}, 220, 32);  // the box is as high as its drop-down
    case controlKind::suggest:
      return field(widgetKind::comboEdit, suggestText(c), 220, 32);
    case controlKind::checkbox: {
      if (!c.color.empty()) {
        out.push_back({widgetKind::swatch, nullptr, side, x, y + 5, 16, 16, {}, fontKind::normal, c.color});
        x += 20;
        w -= 20;
      }
      int hgt = metrics::wrappedCheckboxHeight(units(in, fontKind::normal, c.label, 14, kCheckboxChrome), w);
      box(widgetKind::checkbox, c.label, hgt);
      return hgt;
    }
    case controlKind::button:
    case controlKind::link:
    case controlKind::pager:
    case controlKind::chooseApp:
    case controlKind::resetApp: {
      std::string t = k == controlKind::chooseApp && !c.value.empty() ? "选择应用 · " + c.value : c.label;
      if (!side && !inTable) w = std::min(w, kButtonCap);
      int hgt = metrics::wrappedButtonHeight(units(in, fontKind::normal, t, 17, kButtonChrome), w);
      box(widgetKind::button, std::move(t), hgt);
      return hgt;
    }
    case controlKind::machineCard:
      // The name as a button beside the picture; the card's other lines go under the name (see layoutPage).
      out.push_back({widgetKind::cardButton,
                     &c,
                     side,
                     x + kCardIndent,
                     y,
                     std::min(w - kCardIndent, kButtonCap),
                     kCardName,
                     c.label,
                     fontKind::normal,
                     {}});
      out.push_back({widgetKind::cardPicture, &c, side, x, y, 76, 80, {}, fontKind::normal, {}});
      return kCardName;
    case controlKind::queueHandle: {
      std::string t = "≡ " + c.label;
      int hgt = wrappedAtLeast(in, fontKind::normal, t, w, 48);
      box(widgetKind::queueHandle, std::move(t), hgt);
      return hgt;
    }
    case controlKind::queueImport:
      box(widgetKind::queueImport, c.label, 62);
      return 62;
    case controlKind::timeStop: {
      int hgt = wrappedAtLeast(in, fontKind::normal, kLongestFinishList, w - 22, 30);
      out.push_back({widgetKind::clockMark, nullptr, side, x, y + 3, 16, 16, {}, fontKind::normal, {}});
      out.push_back({widgetKind::timeStop, &c, side, x + 22, y, w - 22, hgt, c.label, fontKind::normal, {}});
      return hgt;
    }
    case controlKind::plateCount:
    case controlKind::timeTotal:
    case controlKind::gramTotal: {
      int hgt = wrappedAtLeast(in, fontKind::bold, longestFigure(k), w, 56);
      box(widgetKind::figure, c.label, hgt, fontKind::bold);
      return hgt;
    }
    case controlKind::image: {
      auto natural = in.pictures ? in.pictures(c) : std::nullopt;
      if (!natural) return 0;
      bool logo = c.route == kMonitorLogo;
      int limit = side ? std::min(w, logo ? 56 : 132) : std::min(w, logo ? 65 : 190);
      auto size = imageBox(natural->width, natural->height, limit);
      if (size.width <= 0 || size.height <= 0) return 0;
      out.push_back({widgetKind::picture, &c, side, x, y, size.width, size.height, {}, fontKind::normal, {}});
      return size.height;
    }
    case controlKind::progress:
      out.push_back(
          {widgetKind::progressBar, &c, side, x, y + 3, std::min(w, kButtonCap), 14, c.value, fontKind::normal, {}});
      return 20;
    case controlKind::swatch:
      out.push_back({widgetKind::swatch, nullptr, side, x, y + 4, 16, 16, {}, fontKind::normal, c.color});
      return 22;
    case controlKind::plateStrip:
      out.push_back({widgetKind::plateStrip, &c, false, x, y, w, 156, {}, fontKind::normal, {}});
      return 156;
    case controlKind::timeline:
      // The bars and, under them, the clock marks of the axis in the normal font.
      out.push_back({widgetKind::timeline, &c, side, x, y + 4, w, kTimelineHeight, {}, fontKind::normal, {}});
      return kTimelineHeight + 10;
    default:
      return placeText(in, c, side, x, y, w, out);
  }
}

int sideWidth(const desktopPage& page, int width) {
  return page.login ? width * 36 / 100 : kSideWidth;
}

pageLayout layoutPage(const layoutInput& in) {
  pageLayout out;
  if (in.width < 200 || in.height < 100) return out;
  out.fits = true;
  if (!in.page) {
    out.widgets.push_back(
        {widgetKind::text, nullptr, false, 30, 42, 400, 40, "正在打开栎舟工作台…", fontKind::normal, {}});
    return out;
  }
  const desktopPage& page = *in.page;
  bool login = page.login;
  int a = sideWidth(page, in.width);

  int x0 = login ? 24 : 15;
  int y = login ? std::min(in.height / 4, 175) : 3;
  for (const auto& ln : page.left)
    for (control* c : ln) y += placeControl(in, *c, true, false, x0, y, a - x0 - 13, out.widgets) + 4;
  int sideEnd = y;

  int d = in.width - a - 45;
  y = 18;
  if (login) {
    d = std::min(d, 430);
    y = std::min(in.height / 6, 110);
  }
  int cardBottom = 0;  // below the last printer card's picture
  for (const auto& ln : page.body) {
    int n = static_cast<int>(ln.size());
    if (n == 0) continue;
    bool beside = ln[0]->beside;
    if (!beside) y = std::max(y, cardBottom);
    if (ln[0]->is(controlKind::machineCard)) {
      if (cardBottom > 0) y += 8;  // apart from the card above
      cardBottom = y + kCardPicture;
    }
    int indent = beside ? kCardIndent : 0;
    int m = std::max(d - indent, 100);
    std::vector<int> widths(static_cast<std::size_t>(n), metrics::columnWidth(m, n));
    if (n == 4 && ln[1]->is(controlKind::plateCount)) widths = metrics::queueTitleWidths(m);
    int x = a + 23 + indent, lineHeight = 0;
    for (int j = 0; j < n; ++j) {
      lineHeight = std::max(lineHeight, placeControl(in, *ln[j], false, n > 1, x, y, widths[j], out.widgets));
      x += widths[j] + 6;
    }
    int next = y + lineHeight + 5;
    control* first = ln[0];
    if (first->is(controlKind::queueHandle)) out.bands.push_back(rowBand{first, y, next});
    if (first->is(controlKind::timeStop) && !out.bands.empty()) out.bands.back().bottom = next;
    y = next;
  }
  y = std::max(y, cardBottom);
  out.total = std::max(y + 18, sideEnd + 8);
  for (const auto& b : out.widgets)
    if (b.c && b.c->is(controlKind::queueImport)) out.queuePicker = b.c;
  return out;
}

}  // namespace sf::page
