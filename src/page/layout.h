// The layout of a page model: where every widget of every control goes and how tall each line is, in
// logical pixels (96 per inch). Pure: nothing here creates a window or asks the system anything; text widths
// and picture sizes come in through the input, so the same placement is computed natively in tests and by
// the window, which then only creates the widgets at these places (desktop/win32/layout.cpp).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/image.h"
#include "page/page.h"

namespace sf::page {

enum class fontKind : unsigned char { normal, bold, heading, brand };

// The width in logical pixels of a text on one line in a font; 0 (or no function) when it is not known. The
// window measures with its real fonts; the layout never makes a text narrower than its per-character
// estimate, so a measurer only ever makes room, never takes it away.
using textMeasure = std::function<int(fontKind, std::string_view)>;

// The height in logical pixels of a text wrapped to a width the way the window's text controls wrap it
// (at spaces, and inside a word too long for the width); 0 when it is not known.
using textWrap = std::function<int(fontKind, std::string_view, int width)>;

// The natural size (pixels) of an "image" control's picture; none when there is no picture to show.
using pictureSize = std::function<std::optional<base::extent>(const control&)>;

// What the window makes for a widget box.
enum class widgetKind : unsigned char {
  text,         // static text, not registered (labels of fields, headings, cells, the start-up text)
  edit,         // single-line edit
  password,     // single-line edit that hides what is typed
  textarea,     // multi-line edit
  fileButton,   // push button that picks files
  listBox,      // multiple-choice select
  dropList,     // single-choice select
  comboEdit,    // suggestion list over an edit
  checkbox,     // check box (a switch for "final" and "skipHeadDetection")
  button,       // multi-line push button (buttons, links, pagers, the opener buttons)
  cardButton,   // the text button of a machine card
  cardPicture,  // the picture button of a machine card
  queueHandle,  // the drag handle and title of a queue row
  queueImport,  // the import button of the queue page
  timeStop,     // the finish list under a queue row or plan run
  clockMark,    // the clock drawn before a finish list (no font has a clock every Windows shows)
  progressBar,  // a progress bar (text: percent done)
  figure,       // a timeline figure of a page title, right-aligned in bold
  picture,      // a picture
  swatch,       // a colour square
  plateStrip,   // the list of plate thumbnails
  timeline,     // the rack drawn on a time axis (bars per plate, changes, the clock at its ends)
};

// The timeline picture's height: a band of bars and a line of clock marks under it.
inline constexpr int kTimelineHeight = 62;

// One widget and its place in page coordinates (logical pixels, page not scrolled).
struct widgetBox {
  widgetKind what = widgetKind::text;
  control* c = nullptr;  // the control it belongs to and is registered for; none for unregistered texts
  bool side = false;     // side column
  int x = 0, y = 0, w = 0, h = 0;
  std::string text;  // the initial text
  fontKind font = fontKind::normal;
  std::string colour;  // a swatch's RRGGBB; a text's colour when it has its own
};

// The vertical extent of one queue row with its finish list; bottom exclusive.
struct rowBand {
  control* row = nullptr;
  int top = 0;
  int bottom = 0;
};

struct layoutInput {
  const desktopPage* page = nullptr;  // none: the start-up text
  int width = 0, height = 0;          // logical client size
  textMeasure measure;
  textWrap wrap;  // none: wrapped heights are estimated from the measured width
  pictureSize pictures;
  const std::map<control*, std::vector<std::string>>* files = nullptr;  // files picked per file field
};

struct pageLayout {
  bool fits = false;               // false: the client area is too small to lay out (keep the old widgets)
  std::vector<widgetBox> widgets;  // in creation order
  std::vector<rowBand> bands;      // queue rows, in order
  control* queuePicker = nullptr;  // the page's "queueImport" control
  int total = 0;                   // height of the whole page
};

// Logical pixels from device pixels and back at a DPI (96 is one to one).
int toLogical(int device, int dpi);
int toDevice(int logical, int dpi);

// A widget box on screen: device pixels relative to the client area with the column scrolled by `offset`.
struct deviceRect {
  int x = 0, y = 0, w = 0, h = 0;
};
deviceRect onScreen(const widgetBox& b, int offset, int dpi);

// How far each column scrolls for a wanted position: the body within 0..total - height, the side column only
// as far as its own content (its lowest widget + 8) needs.
struct scrollOffsets {
  int body = 0;
  int side = 0;
};
scrollOffsets scrollFor(int position, int total, int height, int sideBottom);

// Lays out the whole page.
pageLayout layoutPage(const layoutInput& in);

// The side column's width in logical pixels for a client area `width` wide: the sign-in page's brand band
// takes 36 % of it, every other page a fixed column.
int sideWidth(const desktopPage& page, int width);

// Lays out one control at (x, y) in a column w wide, appending its widgets; returns the height it takes.
// `inTable`: the control shares its body line with others (buttons are then not capped).
int placeControl(const layoutInput& in, control& c, bool side, bool inTable, int x, int y, int w,
                 std::vector<widgetBox>& out);

// Logical size of an "image" picture: width limited to `limit`, height to 145, proportions kept. Zero sizes
// mean the picture takes no room.
base::extent imageBox(int iw, int ih, int limit);

// Layout metrics (logical pixels), kept apart so that the arithmetic is visible and testable. A width in
// "units" is the width a text needs on one line.
namespace metrics {
// Height of a static text of r characters, glyph width g and base height b in a column w wide.
int textHeight(int runes, int w, int g, int b);
int buttonHeight(int runes, int w);
int checkboxHeight(int runes, int w);
// The same from the width the text needs.
int wrappedTextHeight(int units, int w, int b);
int wrappedButtonHeight(int units, int w);
int wrappedCheckboxHeight(int units, int w);
// Column width of one of n controls in a body line of usable width m.
int columnWidth(int m, int n);
// The four widths of the queue title line.
std::vector<int> queueTitleWidths(int m);
}  // namespace metrics

}  // namespace sf::page
