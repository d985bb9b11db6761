// The one native window: its record, the message loop, layout of the page model into Win32 controls,
// pictures, swatches and switches, and the window half of the request bridge (busy state, outcomes).
#pragma once

// windows.h first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "desktop/bridge.h"
#include "desktop/model.h"
#include "desktop/timeline.h"
#include "desktop/win32/pictures.h"
#include "http/url.h"
#include "timing/estimate.h"

namespace sf::desktop {

inline constexpr wchar_t kWindowClass[] = L"Orvane.Swapforge.Workbench.Native";
inline constexpr std::string_view kTitle = "栎舟 · 打印工作台";
inline constexpr std::string_view kBusyTitle = "栎舟 · 正在处理…";
inline constexpr std::string_view kCaption = "栎舟工作台";
inline constexpr UINT kDoneMessage = WM_APP + 1;

inline constexpr UINT_PTR kTimerMonitor = 1;  // 45 s: timeline and monitor reload
inline constexpr UINT_PTR kTimerResize = 2;   // 130 ms after a size change
inline constexpr UINT_PTR kTimerEdit = 3;     // 120 ms after an edit, selection or click

// One widget and its place in page coordinates (logical pixels, page not scrolled).
struct placed {
  HWND hwnd = nullptr;
  bool area = false;  // side column
  int x = 0, y = 0, w = 0, h = 0;
};

struct nativeWindow;

// What other parts of the shell plug into the window: activation, dialogs and dragging, the timeline, the
// opening program. The window works without them (a basic activation stands in); tests replace the
// message box to answer it.
struct shellHooks {
  std::function<void(nativeWindow&, control&)> activate;
  std::function<bool(nativeWindow&, MSG&)> queueMouse;
  std::function<void(nativeWindow&, HDROP)> droppedFiles;
  std::function<void(nativeWindow&)> refreshTimeline;
  std::function<void(nativeWindow&)> stopQueueDrag;
  std::function<int(nativeWindow&, std::string_view text, UINT style)> messageBox;
  // Copies of the timeline's run for a "timeStop" control's name; 0 when there is none.
  std::function<int(nativeWindow&, std::string_view name)> runCopies;
};

// Outcomes of background requests travel to the window thread through this queue of one.
class outcomeSlot {
 public:
  void put(outcome o);
  std::optional<outcome> take();

 private:
  std::mutex mu_;
  std::optional<outcome> slot_;
};

// A timeline picture: its control (the runs), its tooltip window (one tool per bar), the picture drawn and
// what it was made from (the estimate's key and the minute).
struct rackWidget {
  control* c = nullptr;
  HWND tip = nullptr;
  int w = 0, h = 0;  // logical size
  std::optional<rackPicture> picture;
  std::string madeFrom;
  std::chrono::system_clock::time_point now;
};

// The widgets of the current layout: made by draw, destroyed together by clearWidgets.
struct widgetSet {
  std::vector<placed> side, parts;
  std::map<control*, HWND> widgets;
  std::map<int, control*> buttons;                     // command id -> control
  std::map<control*, std::vector<std::string>> files;  // files picked per file field
  std::set<HWND> sideHandles;
  std::map<HWND, HBRUSH> swatches;        // colour squares and their brushes
  std::set<HWND> clockMarks;              // drawn clocks before finish lists
  std::map<HWND, COLORREF> textColours;   // texts in a colour of their own
  std::map<HWND, control*> switchLabels;  // switch -> its control
  std::map<HWND, rackWidget> racks;       // timeline pictures
  std::vector<HBITMAP> bitmaps;
  std::map<const control*, std::optional<image>> pictures;  // decoded once per layout
  int nextID = 100;

  // Destroys every widget and the bitmaps and brushes made for them.
  void clearWidgets();
};

// Reordering queue rows: the rows' bands (from the layout), the row being dragged and the row under it, and
// the page's import control (files dropped on the window go there).
struct queueDragState {
  std::vector<rowBand> queueBands;
  control* queueDrag = nullptr;
  control* queueHover = nullptr;
  control* queuePicker = nullptr;
};

// Fonts, brushes and the measuring context: made when the window opens, freed when it closes.
struct drawingResources {
  HFONT normal = nullptr, bold = nullptr, heading = nullptr, brand = nullptr;
  HBRUSH sideBrush = nullptr, bgBrush = nullptr;
  HDC measureDC = nullptr;  // for measuring texts, kept with the fonts

  void freeResources();
};

// The window record: the window itself, the page it shows and the request in flight, with its parts (the
// timeline's fields clockKey, clockValid, clockData, clockPages and what its texts were made from come from
// timelineClock).
struct nativeWindow : timelineClock, widgetSet, queueDragState, drawingResources {
  app::app* a = nullptr;
  HWND h = nullptr;
  HINSTANCE instance = nullptr;
  int dpi = 96;
  std::shared_ptr<desktopPage> page;
  std::string markup;
  std::string route;
  std::shared_ptr<outcomeSlot> pending = std::make_shared<outcomeSlot>();
  bool busy = false;
  int scroll = 0;
  int total = 0;
  int width = 0, height = 0;
  shellHooks hooks;

  nativeWindow() = default;
  nativeWindow(const nativeWindow&) = delete;
  nativeWindow& operator=(const nativeWindow&) = delete;

  // Units: logical pixels at 96 DPI to device pixels.
  int scale(int v) const { return v * dpi / 96; }
  HFONT font(int size, int weight) const;
  void size();
  void setScroll(int position);
  void clearQueueDrag();

  // Layout: the pure placement (page/layout.h) with this window's fonts and pictures, then the widgets
  // made at the places it gives.
  void draw(bool keep);
  HWND makeControl(const wchar_t* cls, std::string_view text, DWORD style, DWORD exStyle, bool sideFlag, control* c);
  void reset();
  layoutInput layoutFor(int w, int h);
  void make(const widgetBox& b);
  HFONT fontOf(fontKind f) const;
  // The width of a text on one line in one of the window's fonts, in logical pixels.
  int measure(fontKind f, std::string_view text);
  // The logical height of the text wrapped to a logical width as the window's text controls draw it.
  int wrapped(fontKind f, std::string_view text, int width);
  std::string text(HWND widget) const;
  std::vector<std::string> read(const control& c);
  void snapshot();

  // Pictures, swatches, switches.
  HBITMAP bitmap(const image& img, int w, int h);
  // The decoded picture of an "image" control, fetched once per layout; none when it cannot be shown.
  const image* pictureOf(const control& c);
  void picture(const widgetBox& b);
  void machinePicture(control& c, HWND button);
  void swatch(const widgetBox& b);
  void plateStrip(const widgetBox& b);
  bool drawSwitch(NMHDR* notification, LRESULT& result);
  void clockMark(const widgetBox& b);
  void progressBar(const widgetBox& b);
  // Shows the text widget in the box's colour, when it has one.
  void colourText(HWND text, const widgetBox& b);
  bool drawMark(const DRAWITEMSTRUCT& item);
  // The rack timeline: made empty, filled (picture and bar tips) whenever the estimate or the minute
  // changes, drawn on WM_DRAWITEM.
  void timeline(const widgetBox& b);
  void refreshRacks(std::chrono::system_clock::time_point now);
  bool drawRack(const DRAWITEMSTRUCT& item);

  // The timeline: fills the figures and finish clocks of the page from its timing source; the copies of
  // the run a "timeStop" shows (0 when there is none).
  void updateTimeline();
  int runCopies(std::string_view name) const;

  // The window half of the request bridge.
  void submit(std::string method, std::string path, http::values values = {}, http::values files = {},
              std::string target = {}, bool restore = false);
  void done();
  int message(std::string_view text, UINT style);
  void activate(control& c);

 private:
  void place(HWND hwnd, bool sideFlag, int x, int y, int w, int h);
  void enableAll(bool on);
};

// Creates the window (class, fonts, brushes, size and centring, start-up text, timer 1) without running
// the loop or requesting the first page. The record must outlive the window.
Result<void> openWindow(nativeWindow& w, app::app& a);
// Destroys the window and its fonts and brushes (also what runDesktop does on the way out).
void closeWindow(nativeWindow& w);

// Opens the window, requests the first page with the stored session, runs the message loop until the
// window is closed. Returns the system error when the window cannot be made or messages cannot be read.
Result<void> runDesktop(app::app& a);

// Brings an already open workbench window to the front; false when there is none.
bool focusExisting();

// The message loop's Enter rule: Enter in an "edit" or "password" field activates the first body button of
// the same form. True when the key was used.
bool enterKey(nativeWindow& w, const MSG& m);

LRESULT CALLBACK windowProcedure(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT send(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void freeGDI(HGDIOBJ handle);

// The window record the procedure works on (set while a window exists).
nativeWindow* currentWindow();

}  // namespace sf::desktop
