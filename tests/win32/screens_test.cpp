// Screenshots of the real pages with sample data, for looking at them and for the README. Runs only when
// SWAPFORGE_SCREENSHOTS names a folder (scripts/screenshots sets it); each page becomes NAME.png there.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "account/client.h"
#include "base/base64.h"
#include "desktop/win32/interaction.h"
#include "platform/clock.h"
#include "platform/ids.h"
#include "platform/paths.h"
#include "support/slice_fixture.h"
#include "win32/sample_printers.h"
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

using nlohmann::json;

// A plate thumbnail: a coloured part on a light plate.
std::string thumb(std::uint32_t colour, int seed) {
  const int n = 96;
  std::vector<std::uint8_t> px(n * n * 4);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      std::uint8_t* p = &px[(y * n + x) * 4];
      int dx = x - n / 2, dy = y - n / 2;
      bool part = dx * dx + dy * dy < (20 + seed * 4) * (20 + seed * 4) && (seed % 2 == 0 || std::abs(dx) < 30);
      std::uint32_t c = part ? colour : 0xE8E8E8;
      p[0] = (c >> 16) & 0xFF, p[1] = (c >> 8) & 0xFF, p[2] = c & 0xFF, p[3] = 255;
    }
  int len = 0;
  unsigned char* out = stbi_write_png_to_mem(px.data(), n * 4, n, n, 4, &len);
  std::string s(reinterpret_cast<char*>(out), static_cast<std::size_t>(len));
  STBIW_FREE(out);
  return base::base64Encode(s);
}

void capture(HWND h, const std::filesystem::path& file) {
  RECT r;
  GetWindowRect(h, &r);
  int w = r.right - r.left, hh = r.bottom - r.top;
  HDC screenDC = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screenDC);
  HBITMAP bmp = CreateCompatibleBitmap(screenDC, w, hh);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, hh, screenDC, r.left, r.top, SRCCOPY);
  SelectObject(mem, old);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -hh, 1, 32, BI_RGB};
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * hh * 4);
  GetDIBits(screenDC, bmp, 0, static_cast<UINT>(hh), px.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screenDC);
  std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * hh * 3);
  for (std::size_t i = 0, j = 0; i < px.size(); i += 4, j += 3) {
    rgb[j] = px[i + 2];
    rgb[j + 1] = px[i + 1];
    rgb[j + 2] = px[i];
  }
  int len = 0;
  unsigned char* out = stbi_write_png_to_mem(rgb.data(), w * 3, w, hh, 3, &len);
  test::writeAll(file, std::string_view(reinterpret_cast<char*>(out), static_cast<std::size_t>(len)));
  STBIW_FREE(out);
}

// Sample documents: a small library, a queue, an exported batch with its history entry, a product with its
// slice yields, a plan of it with an exported batch, stock and prices.
struct sample {
  std::string batch, product, plan, planBatch, running;
};

// One plate yield: printed in one PLA colour in slot 1, giving `quantity` of component `code`.
json yieldOf(int number, int seconds, double grams, const std::string& hex, const std::string& code, int quantity) {
  return {{"number", number},
          {"seconds", seconds},
          {"grams", grams},
          {"nozzle", "0.4"},
          {"uses", json::array({{{"slot", "1"}, {"type", "PLA"}, {"hex", hex}, {"grams", grams}}})},
          {"output", json::array({{{"code", code}, {"quantity", quantity}, {"colorIDs", json::array()}}})}};
}

sample fill(app::desk& d) {
  auto s = d.docs();
  std::string cat = platform::uid();
  s.Catalog["categories"] = json::array({{{"id", cat}, {"name", "收纳"}}, {{"id", platform::uid()}, {"name", "文具"}}});
  struct slice {
    const char* file;
    const char* name;
    std::uint32_t colour;
    int plates;
  } slices[] = {{"desk-box.3mf", "桌面收纳盒", 0x2F7D5B, 2},
                {"pen-cup.3mf", "笔筒", 0x3B6FB3, 1},
                {"hook.3mf", "挂钩 ×8", 0xC8553D, 3},
                {"label.3mf", "", 0x8A6BBE, 1}};
  json entries = json::array();
  std::vector<std::string> ids;
  int k = 0;
  for (auto& sl : slices) {
    std::string id = platform::uid();
    ids.push_back(id);
    json plateSeconds = json::object(), plateGrams = json::object();
    for (int p = 1; p <= sl.plates; ++p) {
      plateSeconds[std::to_string(p)] = 2400 + 600 * p + 300 * k;
      plateGrams[std::to_string(p)] = 18.5 + 4 * p;
    }
    json e = {{"id", id},
              {"filename", sl.file},
              {"bundled", false},
              {"fingerprint", std::string(64, 'a')},
              {"plateCount", sl.plates},
              {"seconds", 3000 * sl.plates},
              {"grams", 23.5 * sl.plates},
              {"material", "PLA"},
              {"plateSeconds", plateSeconds},
              {"plateGrams", plateGrams},
              {"preview", thumb(sl.colour, k)}};
    // The stored copy the check before export reads: each slice printed from its own slot.
    test::sliceShape shape;
    shape.plates.clear();
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%06X", static_cast<unsigned>(sl.colour));
    for (int p = 1; p <= sl.plates; ++p) {
      test::plateShape plate;
      plate.number = p;
      plate.prediction = std::to_string(plateSeconds[std::to_string(p)].get<int>());
      plate.weight = std::to_string(plateGrams[std::to_string(p)].get<double>());
      test::filamentShape f;
      f.id = std::to_string(k + 1);
      f.type = k == 2 ? "PETG" : "PLA";
      f.color = hex;
      f.usedG = plate.weight;
      plate.filaments = {f};
      shape.plates.push_back(plate);
    }
    test::writeSlice(d.a.work->slice(id), shape);
    if (*sl.name) e["customName"] = sl.name;
    if (k < 2) e["categoryID"] = cat;
    if (k == 0) e["pinned"] = true;
    entries.push_back(e);
    ++k;
  }
  s.Catalog["entries"] = entries;
  json rows = json::array({{{"slice", ids[0]}, {"plate", 1}, {"copies", 2}},
                           {{"slice", ids[0]}, {"plate", 2}, {"copies", 2}},
                           {{"slice", ids[1]}, {"plate", 1}, {"copies", 1}},
                           {{"slice", ids[2]}, {"plate", 3}, {"copies", 3}}});
  s.Queue["rows"] = rows;
  // A rack of six on the printer and 80 g left in slot 1: the check before export has two findings.
  s.Queue["rackCapacity"] = 6;
  s.Queue["slotGrams"] = {{"1", 80.0}};
  std::string batch = platform::uid();
  auto now = platform::appleNow();
  json options = {{"profile", "tk450-electric"}, {"finalSwap", false}, {"skipHeadDetection", true}};
  s.Book["batches"] = json::array({{{"id", batch},
                                    {"name", batch.substr(0, 8) + "-8盘.gcode.3mf"},
                                    {"created", now - 3600},
                                    {"state", "已导出"},
                                    {"archived", true},
                                    {"rows", rows},
                                    {"accepted", json::object()},
                                    {"options", options}}});
  std::string product = platform::uid();
  s.Book["products"] = json::array(
      {{{"id", product},
        {"name", "桌面收纳套装"},
        {"details", "三格收纳盒配笔筒，适合办公桌。"},
        {"material", "PLA"},
        {"assemblyNotes", "盒体与笔筒用卡扣连接。"},
        {"colorIDs", json::array({"black", "white", "red"})},
        {"costPerKilogram", 80},
        {"assembly", json::array({{{"code", "A"},
                                   {"quantity", 1},
                                   {"name", "盒体"},
                                   {"external", false},
                                   {"stockCode", ""},
                                   {"colorIDs", json::array()}},
                                  {{"code", "B"},
                                   {"quantity", 1},
                                   {"name", "笔筒"},
                                   {"external", false},
                                   {"stockCode", ""},
                                   {"colorIDs", json::array()}},
                                  {{"code", "C"},
                                   {"quantity", 4},
                                   {"name", "磁铁 6×2"},
                                   {"external", true},
                                   {"stockCode", "MAG-6x2"},
                                   {"colorIDs", json::array()}}})},
        {"slices",
         json::array({{{"id", ids[0]},
                       {"plates", json::array({yieldOf(1, 3000, 22.5, "#2F7D5B", "A", 2),
                                               yieldOf(2, 3600, 26.5, "#2F7D5B", "A", 2)})}},
                      {{"id", ids[1]}, {"plates", json::array({yieldOf(1, 3300, 22.5, "#3B6FB3", "B", 2)})}}})}}});
  // A plan of 20 sets on one A1: the magnets come from stock, the printed parts from two racks and a half.
  std::string plan = platform::uid(), planBatch = platform::uid();
  json prices = {{"PLA #2F7D5B", 89}, {"PLA #3B6FB3", 92}, {"配件/MAG-6x2", 0.35}};
  s.Book["prices"] = prices;
  s.Book["stock"] = {{"MAG-6x2", 120}, {product + "/A", 16}, {"M3-8 螺丝", 400}};
  s.Book["plans"] = json::array(
      {{{"id", plan},
        {"product", product},
        {"target", 20},
        {"date", now + 86400},
        {"printer", "A1-车间 1"},
        {"printerID", "DEV-01"},
        {"printerModel", "A1"},
        {"machine",
         {{"profile", "tk450-electric"}, {"capacity", 8}, {"finalSwap", false}, {"wait", 0}, {"changeSeconds", 90}}},
        {"snapshot", s.Book["products"][0]},
        {"priceSnapshot", prices},
        {"runs", json::array({{{"id", {{"slice", ids[0]}, {"plate", 1}}}, {"copies", 10}},
                              {{"id", {{"slice", ids[1]}, {"plate", 1}}}, {"copies", 10}}})},
        {"reserved", {{"MAG-6x2", 80}, {product + "/A", 16}}},
        {"componentReserved", {{"A", 16}, {"C", 80}}},
        {"externalReady", {{"C", 80}}},
        {"initialStock", {{"C", 80}}}}});
  json planRows = json::array({{{"slice", ids[0]}, {"plate", 1}, {"copies", 8}}});
  s.Book["batches"].push_back({{"id", planBatch},
                               {"name", planBatch.substr(0, 8) + "-8盘.gcode.3mf"},
                               {"created", now - 7200},
                               {"state", "已验收"},
                               {"archived", true},
                               {"rows", planRows},
                               {"accepted", {{"0", 8}}},
                               {"options", options},
                               {"plan", plan},
                               {"printer", "A1-车间 1"},
                               {"deviceID", "DEV-01"},
                               {"index", 0},
                               {"materialCost", 16.02}});
  std::string open = platform::uid();
  s.Book["batches"].push_back({{"id", open},
                               {"name", open.substr(0, 8) + "-4盘.gcode.3mf"},
                               {"created", now - 600},
                               {"state", "机器报告结束"},
                               {"archived", true},
                               {"rows", json::array({{{"slice", ids[0]}, {"plate", 1}, {"copies", 2}},
                                                     {{"slice", ids[1]}, {"plate", 1}, {"copies", 2}}})},
                               {"accepted", json::object()},
                               {"options", options},
                               {"plan", plan},
                               {"printer", "A1-车间 1"},
                               {"deviceID", "DEV-01"},
                               {"index", 1},
                               {"materialCost", 8.3}});
  // The third rack of the plan, on the printer A1-01 for the last hour and a half.
  std::string running = platform::uid();
  s.Book["batches"].push_back({{"id", running},
                               {"name", running.substr(0, 8) + "-8盘.gcode.3mf"},
                               {"created", now - 6000},
                               {"state", "机器已开始"},
                               {"machineStarted", now - 5400},
                               {"archived", true},
                               {"rows", json::array({{{"slice", ids[0]}, {"plate", 1}, {"copies", 4}},
                                                     {{"slice", ids[1]}, {"plate", 1}, {"copies", 4}}})},
                               {"accepted", json::object()},
                               {"options", options},
                               {"plan", plan},
                               {"printer", "A1-01"},
                               {"deviceID", "01P00A1"},
                               {"index", 2}});
  s.Book["plans"][0]["exact"] = {{"plates", 20}, {"greedyPlates", 21}, {"proven", true}};
  s.Book["filamentPalette"] = {
      {"custom",
       json::array(
           {{{"id", "personal-" + platform::uid()}, {"family", "我的自定义"}, {"name", "雾蓝"}, {"hex", "6A8CAF"}}})},
      {"names", json::object()}};
  json items = json::array();
  for (int i = 0; i < 4; ++i)
    items.push_back({{"id", i + 1},
                     {"name", i < 2    ? "桌面收纳盒"
                              : i == 2 ? "笔筒"
                                       : "挂钩 ×8"},
                     {"plate", i == 1   ? 2
                               : i == 3 ? 3
                                        : 1},
                     {"count", i == 3   ? 3
                               : i == 2 ? 1
                                        : 2},
                     {"preview", thumb(slices[i < 2 ? 0 : i - 1].colour, i)}});
  s.History = json::array({{{"id", batch},
                            {"path", "C:\\users\\demo\\Documents\\" + batch.substr(0, 8) + "-8盘.gcode.3mf"},
                            {"generatedAt", now - 3600},
                            {"openedAt", now - 1800},
                            {"profile", "tk450-electric"},
                            {"swaps", 7},
                            {"items", items}}});
  d.save(s);
  return {batch, product, plan, open, running};
}

TEST(screens, everyPage) {
  const char* out = std::getenv("SWAPFORGE_SCREENSHOTS");
  if (!out || !*out) GTEST_SKIP() << "SWAPFORGE_SCREENSHOTS is not set";
  auto folder = platform::toPath(out);
  winDesk t(app::pages::real);
  installShellHooks(t.w);  // the timeline fills the totals and finish clocks
  auto shot = [&](const std::string& route, const std::string& name) {
    t.boxes.clear();
    t.w.submit("GET", route);
    ASSERT_TRUE(t.pumpUntil([&] { return !t.w.busy; })) << route;
    for (auto& b : t.boxes) ADD_FAILURE() << route << ": " << b.text;
    // Let painting settle.
    for (int i = 0; i < 60; ++i) {
      t.pump();
      Sleep(10);
    }
    RedrawWindow(t.w.h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    t.pump();
    capture(t.w.h, folder / platform::toPath(name + ".png"));
  };
  {
    // A new install: this machine's service holds no account yet, so the page offers to create one.
    auto before = account::settings();
    test::scriptedServer fresh{[](const test::seenRequest& r) {
      return r.target == "/desktop/v1/setup" ? test::reply(200, R"({"open":true})") : test::reply(404, "{}");
    }};
    account::configure(fresh.base(), std::chrono::seconds(10));
    shot("/", "first-run");
    account::configure(before);
  }
  shot("/", "login");
  t.d.signIn("demo");
  shot("/?page=monitor", "monitor-waiting");  // no status has arrived: the desk's account service does not answer
  auto s = fill(t.d);
  shot("/?page=library", "library");
  shot("/?page=queue", "queue");
  t.w.setScroll(t.w.total);  // the plate-change settings with their switches
  RedrawWindow(t.w.h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  t.pump();
  capture(t.w.h, folder / platform::toPath("queue-settings.png"));
  // The check before export, reached by pressing export: the panel with its findings and the confirmation.
  t.boxes.clear();
  t.w.submit("POST", "/action?key=" + t.d.a.csrf,
             {{"act", {"export"}},
              {"page", {"queue"}},
              {"id", {""}},
              {"profile", {"tk450-electric"}},
              {"skipHeadDetection", {"yes"}},
              {"wait", {"30"}},
              {"csrf", {t.d.a.csrf}}});
  ASSERT_TRUE(t.pumpUntil([&] { return !t.w.busy; }));
  t.boxes.clear();
  for (const auto& p : t.w.parts)
    if (t.w.text(p.hwnd) == "导出前检查") t.w.setScroll(p.y - 40);
  for (int i = 0; i < 60; ++i) {
    t.pump();
    Sleep(10);
  }
  RedrawWindow(t.w.h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  t.pump();
  capture(t.w.h, folder / platform::toPath("preflight.png"));
  shot("/?page=result&id=" + s.batch, "result");
  shot("/?page=history", "history");
  shot("/?page=product&id=" + s.product, "product");
  shot("/?page=planner&id=" + s.product, "planner");
  // The plan opened for editing, switched to the exact mode: the estimate follows the new mode.
  shot("/?page=planner&id=" + s.plan, "planner-edit");
  for (auto* c : t.all("select"))
    if (c->name == "mode") {
      HWND box = t.w.widgets.at(c);
      send(box, CB_SETCURSEL, 3, 0);  // 精确最少盘数
      send(t.w.h, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(box), CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
    }
  for (int i = 0; i < 100; ++i) {  // the edit timer, then the estimate
    t.pump();
    Sleep(10);
  }
  RedrawWindow(t.w.h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  t.pump();
  capture(t.w.h, folder / platform::toPath("planner-exact.png"));
  shot("/?page=plan&id=" + s.plan, "plan");
  shot("/?page=batch&id=" + s.planBatch, "batch");
  shot("/?page=stock", "stock");
  shot("/?page=data", "data");
  // The monitor with three printers from a scripted account service, and the printing one's own page.
  // A1-01 runs the plan's third rack: its card shows where it is in the rack.
  auto printers = threePrinters();
  printers["printers"][0]["fileName"] = s.running.substr(0, 8) + "-8盘.gcode.3mf";
  printers["printers"][0]["remaining"] = 20;
  test::scriptedServer service{[&](const test::seenRequest& r) {
    return r.target == "/desktop/v1/status" ? test::reply(200, printers.dump()) : printerService(r);
  }};
  account::configure(service.base(), std::chrono::seconds(10));
  t.d.a.updated = {};  // fetch now, not 25 seconds after the first visit
  shot("/?page=monitor", "monitor");
  shot("/?page=printer&id=01P00A1", "printer");
  account::resetSettings();
}

// What the user sees is whole: on every page of the screenshot set, each text and button shows its whole
// text in its own font at its own size, with glyphs the font has; no two widgets overlap; no row leaves an
// empty band of more than a line below the row above it.
class fitCheck {
 public:
  explicit fitCheck(winDesk& t) : t_(t) {}

  void page(const std::string& route) {
    SCOPED_TRACE(route);
    t_.boxes.clear();
    t_.w.submit("GET", route);
    ASSERT_TRUE(t_.pumpUntil([&] { return !t_.w.busy; }));
    for (int i = 0; i < 20; ++i) t_.pump();  // the timeline's texts
    for (auto* column : {&t_.w.side, &t_.w.parts}) {
      for (const placed& p : *column) whole(p.hwnd);
      apart(*column);
    }
  }

 private:
  // The widget's text drawn as it draws it fits its client area, and its font has every glyph.
  void whole(HWND h) {
    auto cls = className(h);
    LONG style = GetWindowLongW(h, GWL_STYLE);
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(h)), L'\0');
    GetWindowTextW(h, text.data(), static_cast<int>(text.size()) + 1);
    if (text.empty() || !IsWindowVisible(h)) return;
    bool isStatic = cls == "Static" && (style & SS_TYPEMASK) <= SS_RIGHT;
    bool isButton = cls == "Button" && (style & BS_TYPEMASK) == BS_PUSHBUTTON;
    if (!isStatic && !isButton) return;
    RECT client;
    GetClientRect(h, &client);
    HDC dc = GetDC(h);
    HGDIOBJ before = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0)));
    std::vector<WORD> glyphs(text.size());
    GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
    for (std::size_t i = 0; i < text.size(); ++i)
      if (glyphs[i] == 0xFFFF && text[i] != L'\r' && text[i] != L'\n')
        ADD_FAILURE() << "no glyph for U+" << std::hex << static_cast<unsigned>(text[i]) << " in "
                      << base::narrow(text);
    int room = client.right - t_.w.scale(isButton ? 10 : 0);
    RECT need{0, 0, room, 0};
    UINT format = DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS;
    format |= isStatic || (style & BS_MULTILINE) ? DT_WORDBREAK | DT_EDITCONTROL : DT_SINGLELINE;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, format);
    SelectObject(dc, before);
    ReleaseDC(h, dc);
    EXPECT_LE(need.right, room) << base::narrow(text) << " is wider than its " << cls;
    EXPECT_LE(need.bottom, client.bottom) << base::narrow(text) << " is taller than its " << cls;
    if (isStatic) content_[h] = (need.bottom * 96 + t_.w.dpi - 1) / t_.w.dpi;
  }

  // No two widgets of a column overlap, and rows follow each other without an empty band.
  void apart(const std::vector<placed>& column) {
    std::vector<placed> shown;
    for (const placed& p : column) {
      if (!IsWindowVisible(p.hwnd)) continue;
      placed q = p;
      if (className(p.hwnd) == "ComboBox") {  // laid out as tall as its list; closed, as tall as it shows
        RECT r;
        GetWindowRect(p.hwnd, &r);
        q.h = (r.bottom - r.top) * 96 / t_.w.dpi;
      }
      shown.push_back(q);
    }
    std::sort(shown.begin(), shown.end(), [](auto& a, auto& b) { return a.y < b.y; });
    // A row (the widgets starting at one height) is no taller than its tallest content by more than a line:
    // a text's content is its drawn text, any other widget's its whole box.
    std::map<int, std::pair<int, int>> rows;  // top -> row bottom, content bottom
    for (const placed& p : shown) {
      auto c = content_.find(p.hwnd);
      auto& [rowBottom, contentBottom] = rows.try_emplace(p.y, p.y, p.y).first->second;
      rowBottom = std::max(rowBottom, p.y + p.h);
      contentBottom = std::max(contentBottom, p.y + (c == content_.end() ? p.h : c->second));
    }
    for (auto& [top, row] : rows)
      EXPECT_LE(row.first - row.second, kLine) << "the row at " << top << " leaves an empty band";
    int bottom = shown.empty() ? 0 : shown.front().y;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      const placed& a = shown[i];
      EXPECT_LE(a.y - bottom, kLine) << windowText(a.hwnd) << " starts " << a.y - bottom << " below the row above";
      bottom = std::max(bottom, a.y + a.h);
      for (std::size_t j = i + 1; j < shown.size(); ++j) {
        const placed& b = shown[j];
        bool overlap = a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
        EXPECT_FALSE(overlap) << windowText(a.hwnd) << " overlaps " << windowText(b.hwnd);
      }
    }
  }

  static constexpr int kLine = 23;
  winDesk& t_;
  std::map<HWND, int> content_;  // logical height of each text's drawn text
};

// Every page of the screenshot set, signed in with the sample shop and three printers, through the check.
void everyPage(winDesk& t, fitCheck& check) {
  check.page("/");
  t.d.signIn("demo");
  auto s = fill(t.d);
  for (const std::string& route : std::vector<std::string>{
           "/?page=monitor", "/?page=library", "/?page=queue", "/?page=result&id=" + s.batch, "/?page=history",
           "/?page=products", "/?page=product&id=" + s.product, "/?page=planner&id=" + s.product,
           "/?page=planner&id=" + s.plan, "/?page=plans", "/?page=plan&id=" + s.plan, "/?page=batch&id=" + s.planBatch,
           "/?page=stock", "/?page=colors", "/?page=data", "/?page=binding", "/?page=categories"})
    check.page(route);
  auto printers = threePrinters();
  printers["printers"][0]["fileName"] = s.running.substr(0, 8) + "-8盘.gcode.3mf";
  test::scriptedServer service{[&](const test::seenRequest& r) {
    return r.target == "/desktop/v1/status" ? test::reply(200, printers.dump()) : printerService(r);
  }};
  account::configure(service.base(), std::chrono::seconds(10));
  t.d.a.updated = {};
  check.page("/?page=monitor");
  check.page("/?page=printer&id=01P00A1");
  account::resetSettings();
}

TEST(screens, everyPageShowsItsTextsWhole) {
  winDesk t(app::pages::real);
  installShellHooks(t.w);
  fitCheck check(t);
  everyPage(t, check);
}

// The same in the narrowest window the user can make.
TEST(screens, everyPageShowsItsTextsWholeInANarrowWindow) {
  winDesk t(app::pages::real);
  installShellHooks(t.w);
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW | WS_VSCROLL, FALSE, 0);
  t.client(t.w.scale(690) - (frame.right - frame.left), t.w.scale(700));
  fitCheck check(t);
  everyPage(t, check);
}

}  // namespace
}  // namespace sf::desktop
