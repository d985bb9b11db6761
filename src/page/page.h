// The page model of the native shell: the program's HTML pages parsed into an element tree and turned into
// two columns of lines of controls (with their forms) that the window lays out.
// Stable interface: the window code builds on these types; add to them, do not change what is here.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "http/url.h"

namespace sf::page {

// One node of a parsed page. A text node has an empty tag.
struct element {
  std::string tag;                           // local name as written (no case folding)
  std::string text;                          // character data of a text node
  std::map<std::string, std::string> attrs;  // local name -> value; a bare attribute's value is its name
  std::vector<element> children;             // document order

  // Text of a text node; for an element the content of its children run together.
  std::string content() const;
  bool has(std::string_view attr) const;
  // The attribute's value, or "" when it is absent.
  std::string attr(std::string_view name) const;
};

// The markup parsed leniently as HTML; the root has an empty tag. Fails with the tokenizer's error.
Result<element> parsePage(std::string_view bytes);

// The first element, in pre-order from e itself, whose whole class attribute equals cls.
const element* find(const element& e, std::string_view cls);
std::string content(const element& e);
bool has(const element& e, std::string_view attr);
// True when a descendant (not e itself) is an a, i, img, form, input, button, select or textarea.
bool hasFields(const element& e);

struct choice {
  std::string label;  // shown
  std::string value;  // sent
  bool selected = false;
  std::string group;  // a timeline run's slice: runs of one slice share a colour
};

struct control;

struct desktopForm {
  std::string path;              // the action attribute as written; empty when absent
  bool post = false;             // method is "post", ignoring case
  std::vector<control*> fields;  // input, select and textarea controls in order, hidden ones included
};

// What a control is, for the code that lays it out and uses it. The text of `kind` is what the markup made
// (and what the command line's page model shows); `type` is the same kind as a value to switch on. An
// input type the shell does not know is `other` and is shown as text.
enum class controlKind : unsigned char {
  text,
  h1,
  h2,
  p,
  td,
  th,
  span,
  strong,
  link,
  machineCard,
  image,
  swatch,
  button,
  edit,
  password,
  hidden,
  checkbox,
  radio,
  file,
  select,
  suggest,
  textarea,
  plateStrip,
  chooseApp,
  resetApp,
  plateCount,
  timeTotal,
  gramTotal,
  queueImport,
  timeStop,
  queueHandle,
  pager,
  progress,
  timeline,
  other
};

// The kind named by a kind text ("queueHandle" -> controlKind::queueHandle); `other` for unknown texts.
controlKind kindOf(std::string_view kind);

// Kinds: "text", "h1", "h2", "p", "td", "th", "span", "strong", "link", "machineCard", "image", "swatch",
// "button", "edit", "password", "hidden", "checkbox", "file" (or any other input type), "select",
// "suggest", "textarea", "plateStrip", "chooseApp", "resetApp", "plateCount", "timeTotal", "gramTotal",
// "queueImport", "timeStop", "queueHandle", "pager", "progress" (a bar; value: percent done), "timeline" (the
// rack drawn on a time axis; choices: its runs, label = what a copy is, value = run key, group = slice).
struct control {
  control() = default;
  explicit control(std::string k) : kind(std::move(k)), type(kindOf(kind)) {}

  // Changes the kind text and its value together.
  void setKind(std::string k) {
    kind = std::move(k);
    type = kindOf(kind);
  }
  bool is(controlKind k) const { return type == k; }

  std::string kind;
  controlKind type = controlKind::other;
  std::string label;
  std::string name;   // field name; for "timeStop" the run key, for "pager" the table number
  std::string value;  // field value; queue row key ("queueHandle"), picture path ("machineCard"),
                      // target page index ("pager"), the opening program's name ("chooseApp")
  std::string route;  // href of a link or src of a picture
  std::string color;  // RRGGBB of a swatch shown with the control, no '#'; empty if none
  desktopForm* form = nullptr;
  std::vector<choice> choices;  // select options, suggestion list, plate-strip thumbnails, timeline runs
  bool checked = false;
  bool multi = false;

  // What the shell does around using the control, as the page asks for it:
  std::string style;      // class of a text element ("wordmark", "title", a printer state family)
  std::string confirm;    // a button's question before its form is sent; "{name}" stands for the field's value
  std::string offer;      // a button's question when the action before offered to open its output
  std::string saveAs;     // a link's or button's answer is a file, saved where the user picks; the suggested name
  std::string accept;     // a file field's extensions (".png,.jpg"), and
  std::string files;      // the name of its kind in the file dialog ("产品图片 (*.png, *.jpg)")
  bool external = false;  // a link that the system's web browser opens (target="_blank")
  bool closes = false;    // a button that closes the window
  bool beside = false;    // part of a printer card: laid out to the right of the card's picture
};

using line = std::vector<control*>;

struct desktopPage {
  std::vector<line> left;                            // side column (the brand panel on the sign-in page)
  std::vector<line> body;                            // main column
  bool login = false;                                // the sign-in page
  int table = 0;                                     // tables met so far; the number of the last one
  std::map<std::string, std::vector<choice>> lists;  // datalist id -> suggestions
  std::map<int, int> pages;  // table number -> 0-based page shown; owned by the caller across re-builds

  // Storage of everything the lines and forms point to.
  std::vector<std::unique_ptr<control>> controls;
  std::vector<std::unique_ptr<desktopForm>> forms;

  control& make(std::string kind);
  desktopForm& makeForm();
};

// Rows per page of a table that pages.
inline constexpr int kTableRows = 12;

// Field labels used when a field has neither label text nor placeholder.
std::string_view fieldLabel(std::string_view name);

// Walks one element into lines, with the enclosing form (or null).
void walk(desktopPage& page, const element& e, desktopForm* form, std::vector<line>& out);
// Makes one field control (nothing outside a form).
void field(desktopPage& page, const element& e, const std::string& label, const std::string& color, desktopForm* form,
           std::vector<line>& out);

// The page model of the markup; pages is the paging state to keep. Fails with the tokenizer's error or
// "工作台页面资料不完整" when the page lacks its roots.
Result<desktopPage> buildDesktopPage(std::string_view markup, std::map<int, int> pages = {});

// The current values of one control's widget (what a field sends); supplied by the window.
using valueReader = std::function<std::vector<std::string>(const control&)>;

// The form's values as a form post sends them: hidden fields' values, each other field's reader values
// (files travel separately), then the activated control's name and value.
http::values formValues(const desktopForm& form, const control* activated, const valueReader& reader);

// After a refused post: when exactly one post form of the page is the form that sent `posted` (its hidden
// fields carry the posted values and every posted name is one of its fields or buttons), its fields take
// the posted values again, in the order formValues sent them, so the user corrects only the wrong one.
// Password and file fields keep what the page set (empty). True when a form was refilled.
bool refill(desktopPage& page, const http::values& posted);

// What a field sends as the markup set it up: a checked checkbox its value ("on" when empty), a select or
// suggestion list its selected choices, any other field its value. A reader for headless use.
std::vector<std::string> initialValues(const control& c);

}  // namespace sf::page
