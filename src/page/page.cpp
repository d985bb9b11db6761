// From the element tree to the page model. The mapping is fixed by tag names, a few class names and the
// data- markers the page templates place for the shell.
#include "page/page.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "base/utf8.h"

namespace sf::page {

namespace {

constexpr std::string_view kIncomplete = "工作台页面资料不完整";
constexpr std::string_view kSwatchPrefix = "background-color:#";

struct labelEntry {
  std::string_view name;
  std::string_view label;
};

// A label is used only when a field has neither label text nor placeholder. Keep the array size
// equal to the number of entries: a missing one would leave an entry with an empty name.
constexpr std::array<labelEntry, 12> kFieldLabels = {{
    {"category", "切片分类"},
    {"cat", "分类"},
    {"q", "查找名称"},
    {"id", "选择产品"},
    {"file", "选择文件"},
    {"photo", "产品图片"},
    {"copies", "打印次数"},
    {"yields", "每盘产出"},
    {"generation", "资料版本"},
    {"code", "组件"},
    {"name", "名称"},
    {"hex", "颜色值"},
}};

// A text without the white space the templates may leave around it (ASCII, no-break and the other
// Unicode spaces).
std::string trim(std::string_view s) {
  return std::string(base::trimSpace(s));
}

// Cuts the prefix only at the very start, so "background-color:#ff8800" gives "ff8800"; a style
// that begins otherwise comes back whole.
std::string swatchColor(std::string_view style) {
  if (style.starts_with(kSwatchPrefix)) style.remove_prefix(kSwatchPrefix.size());
  return std::string(style);
}

bool isOneOf(std::string_view tag, std::initializer_list<std::string_view> tags) {
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

void single(std::vector<line>& out, control& c) {
  out.push_back(line{&c});
}

// Adds every option to the list under its datalist's id, so datalists that share an id run
// together. The label joins text and value, as in "Bracket · 17", while the value alone is sent.
void collectLists(desktopPage& page, const element& e) {
  for (const auto& c : e.children) {
    if (c.tag != "datalist") {
      collectLists(page, c);
      continue;
    }
    auto& list = page.lists[c.attr("id")];
    for (const auto& o : c.children) {
      if (o.tag != "option") continue;
      list.push_back({trim(o.content()) + " · " + o.attr("value"), o.attr("value"), false});
    }
  }
}

// Finds rows at any depth, such as inside tbody, but does not look inside a row, so the rows of a
// table nested in a cell are not counted with the outer ones. The pointers refer into the element
// tree and last only as long as it stays unchanged.
void collectRows(const element& e, std::vector<const element*>& rows) {
  for (const auto& c : e.children) {
    if (c.tag == "tr")
      rows.push_back(&c);
    else
      collectRows(c, rows);
  }
}

void walkChildren(desktopPage& page, const element& e, desktopForm* form, std::vector<line>& out) {
  for (const auto& c : e.children) walk(page, c, form, out);
}

// Children are read to the end before any field is made, so text after a field counts as its label
// too. All fields in one label share its text and colour; a label without a field produces
// nothing.
void label(desktopPage& page, const element& e, desktopForm* form, std::vector<line>& out) {
  std::string text, color;
  std::vector<const element*> fields;
  for (const auto& c : e.children) {
    if (c.tag == "i")
      color = swatchColor(c.attr("style"));
    else if (isOneOf(c.tag, {"input", "select", "textarea"}))
      fields.push_back(&c);
    else
      text += c.content();
  }
  auto shown = trim(text);
  for (auto* f : fields) field(page, *f, shown, color, form, out);
}

// Flows the controls of the children together, closing a line once it holds three or more. A
// child's own line is never split: two controls followed by a child line of two make a line of
// four.
void palette(desktopPage& page, const element& e, desktopForm* form, std::vector<line>& out) {
  line row;
  for (const auto& c : e.children) {
    std::vector<line> lines;
    walk(page, c, form, lines);
    for (auto& l : lines) {
      row.insert(row.end(), l.begin(), l.end());
      if (row.size() >= 3) {
        out.push_back(std::move(row));
        // A moved-from vector has no promised content, so it is cleared before it collects the
        // next line.
        row.clear();
      }
    }
  }
  if (!row.empty()) out.push_back(std::move(row));
}

// A printer's filaments: each swatch with the label after it as one text, three to a line.
void filaments(desktopPage& page, const element& e, std::vector<line>& out) {
  line row;
  std::string color;
  for (const auto& c : e.children) {
    if (c.tag == "i") {
      color = swatchColor(c.attr("style"));
      continue;
    }
    auto text = trim(c.content());
    // A skipped blank text leaves the colour waiting, so white space between a swatch and its
    // label does not part them.
    if (text.empty()) continue;
    auto& s = page.make("span");
    s.label = std::move(text);
    // The colour is handed over once; a later text with no swatch of its own gets an empty colour.
    s.color = std::exchange(color, {});
    row.push_back(&s);
    if (row.size() >= 3) out.push_back(std::exchange(row, {}));
  }
  if (!row.empty()) out.push_back(std::move(row));
}

// Decides between a container and a text. A div, or an element with links, pictures or fields
// inside, is walked child by child; anything else becomes one control with its whole text. So a
// paragraph holding only a strong word stays one "p", while one holding a link is split up.
void block(desktopPage& page, const element& e, desktopForm* form, std::vector<line>& out) {
  if (e.attr("class") == "palette") return palette(page, e, form, out);
  if (e.attr("class") == "filaments") return filaments(page, e, out);
  if (e.tag == "div" || hasFields(e)) return walkChildren(page, e, form, out);
  auto text = trim(e.content());
  if (text.empty()) return;
  auto& c = page.make(e.tag);
  c.label = std::move(text);
  c.style = e.attr("class");
  single(out, c);
}

void table(desktopPage& page, const element& e, desktopForm* form, std::vector<line>& out) {
  // Tables are numbered in the order they are walked, and the number is both the key into the
  // paging state and the name of the pager controls. Walking tables in another order would attach
  // a remembered page to the wrong table.
  int number = ++page.table;
  std::vector<const element*> rows;
  collectRows(e, rows);
  int count = static_cast<int>(rows.size());
  bool queue = e.has("data-queue");
  // With count + 1 rows to a page a queue fits on one page and gets no pager.
  int perPage = queue ? count + 1 : kTableRows;
  auto it = page.pages.find(number);
  int shown = it == page.pages.end() ? 0 : it->second;

  for (int i = 0; i < count; ++i) {
    // Row 0 is kept on every page as the heading. With 12 rows a page, rows 1 to 12 have index 0
    // to 11 and fall on page 0; row 13 gives 12 / 12 = 1 and starts page 1.
    if (i > 0 && (i - 1) / perPage != shown) continue;
    const element& tr = *rows[i];
    line row;
    for (const auto& cell : tr.children) {
      if (cell.tag != "td" && cell.tag != "th") continue;
      std::vector<line> lines;
      walk(page, cell, form, lines);
      // The size is compared afterwards because a cell may add no control at all, for instance
      // when it is empty or holds only a hidden field.
      std::size_t before = row.size();
      for (auto& l : lines) row.insert(row.end(), l.begin(), l.end());
      if (row.size() == before) row.push_back(&page.make("text"));  // keeps the columns aligned
    }
    bool timed = tr.has("data-time-stop");
    if (queue && timed && !row.empty()) {
      // The first control of the row is turned into the drag handle and keeps its label. It
      // borrows the form of the first control in the row that has one, since the row's first text
      // usually carries no form itself.
      auto* first = row.front();
      for (auto* c : row)
        if (c->form) {
          first->form = c->form;
          break;
        }
      first->setKind("queueHandle");
      first->value = tr.attr("data-time-stop");
    }
    if (!row.empty()) out.push_back(std::move(row));
    // The finish list gets its own line directly after its row, under the same key as the handle's
    // value. This also happens for a timed row outside a queue.
    if (timed) {
      auto& stop = page.make("timeStop");
      stop.name = tr.attr("data-time-stop");
      single(out, stop);
    }
  }

  // The count includes the heading row, so 13 rows are a heading and 12 others and still need no
  // pager.
  if (count <= perPage + 1) return;
  // Index of the last page, leaving out the heading: 14 rows give 12 / 12 = 1, so two pages; 25
  // rows give 23 / 12 = 1, still two; 26 rows give 24 / 12 = 2, so three.
  int last = (count - 2) / perPage;
  line pager;
  auto& caption = page.make("text");
  caption.label = "第 " + std::to_string(shown + 1) + " / " + std::to_string(last + 1) + " 页";
  pager.push_back(&caption);
  // The target page is stored 0-based, as in the paging state, while the caption counts from 1.
  auto turn = [&](std::string_view text, int target) {
    auto& c = page.make("pager");
    c.label = std::string(text);
    c.name = std::to_string(number);
    c.value = std::to_string(target);
    pager.push_back(&c);
  };
  if (shown - 1 >= 0) turn("上一页", shown - 1);
  if (shown + 1 <= last) turn("下一页", shown + 1);
  out.push_back(std::move(pager));
}

// The markers the templates place for the shell; true when one of them decided the element.
bool marked(desktopPage& page, const element& e, desktopForm* form, std::vector<line>& out) {
  if (e.attr("class") == "plate-strip") {
    auto& strip = page.make("plateStrip");
    for (const auto& c : e.children)
      if (c.has("data-caption")) strip.choices.push_back({c.attr("data-caption"), c.attr("data-thumb"), false});
    single(out, strip);
    return true;
  }
  if (e.has("data-opener")) {
    auto& choose = page.make("chooseApp");
    choose.label = "选择应用…";
    choose.value = e.attr("data-opener");  // the program chosen now; a bare marker names none
    if (choose.value == "data-opener") choose.value.clear();
    choose.form = form;
    auto& reset = page.make("resetApp");
    reset.label = "恢复系统默认";
    reset.form = form;
    out.push_back(line{&choose, &reset});
    return true;
  }
  // The three totals are made without label or value, as places on the title's line.
  if (e.has("data-queue-title")) {
    auto& title = page.make("h1");
    title.label = trim(e.content());
    out.push_back(line{&title, &page.make("plateCount"), &page.make("timeTotal"), &page.make("gramTotal")});
    return true;
  }
  if (e.has("data-queue-import")) {
    auto& c = page.make("queueImport");
    c.label = e.content();
    c.form = form;
    single(out, c);
    return true;
  }
  if (e.has("data-time-title")) {
    auto& title = page.make("h1");
    title.label = trim(e.content());
    out.push_back(line{&title, &page.make("timeTotal")});
    return true;
  }
  if (e.has("data-card")) {
    // A printer card: what follows its picture and name goes beside the picture.
    std::vector<line> lines;
    walkChildren(page, e, form, lines);
    // Set only after a line has been checked, so the line with the machine card and those before
    // it stay unmarked and only later lines go beside the picture.
    bool named = false;
    for (auto& ln : lines) {
      if (named)
        for (control* c : ln) c->beside = true;
      for (control* c : ln) named |= c->is(controlKind::machineCard);
      out.push_back(std::move(ln));
    }
    return true;
  }
  if (e.has("data-timeline")) {
    auto& c = page.make("timeline");
    for (const auto& run : e.children)
      if (run.has("data-run"))
        c.choices.push_back({trim(run.content()), run.attr("data-run"), false, run.attr("data-slice")});
    single(out, c);
    return true;
  }
  // A table row with this marker is left to the table code, which places the finish list below the
  // row; taking it here would drop the row's cells.
  if (e.has("data-time-stop") && e.tag != "tr") {
    auto& c = page.make("timeStop");
    c.name = e.attr("data-time-stop");
    single(out, c);
    return true;
  }
  return false;
}

}  // namespace

// Matches the text exactly, case included. A new kind needs both an enum value and an entry here,
// otherwise its controls silently become `other`.
controlKind kindOf(std::string_view kind) {
  static constexpr std::pair<std::string_view, controlKind> kNames[] = {
      {"text", controlKind::text},
      {"h1", controlKind::h1},
      {"h2", controlKind::h2},
      {"p", controlKind::p},
      {"td", controlKind::td},
      {"th", controlKind::th},
      {"span", controlKind::span},
      {"strong", controlKind::strong},
      {"link", controlKind::link},
      {"machineCard", controlKind::machineCard},
      {"image", controlKind::image},
      {"swatch", controlKind::swatch},
      {"button", controlKind::button},
      {"edit", controlKind::edit},
      {"password", controlKind::password},
      {"hidden", controlKind::hidden},
      {"checkbox", controlKind::checkbox},
      {"radio", controlKind::radio},
      {"file", controlKind::file},
      {"select", controlKind::select},
      {"suggest", controlKind::suggest},
      {"textarea", controlKind::textarea},
      {"plateStrip", controlKind::plateStrip},
      {"chooseApp", controlKind::chooseApp},
      {"resetApp", controlKind::resetApp},
      {"plateCount", controlKind::plateCount},
      {"timeTotal", controlKind::timeTotal},
      {"gramTotal", controlKind::gramTotal},
      {"queueImport", controlKind::queueImport},
      {"timeStop", controlKind::timeStop},
      {"queueHandle", controlKind::queueHandle},
      {"pager", controlKind::pager},
      {"progress", controlKind::progress},
      {"timeline", controlKind::timeline},
  };
  for (const auto& [name, k] : kNames)
    if (name == kind) return k;
  return controlKind::other;
}

// Each control is allocated on its own, so its address stays the same when the vector grows or the
// page is moved. Lines and forms keep plain pointers to it and must not outlive the page.
control& desktopPage::make(std::string kind) {
  controls.push_back(std::make_unique<control>());
  controls.back()->setKind(std::move(kind));
  return *controls.back();
}

desktopForm& desktopPage::makeForm() {
  forms.push_back(std::make_unique<desktopForm>());
  return *forms.back();
}

std::string_view fieldLabel(std::string_view name) {
  for (const auto& entry : kFieldLabels)
    if (entry.name == name) return entry.label;
  return {};
}

// Makes the control, registers it with its form and gives it a line. The label is the first
// non-empty one of the given text, the placeholder and the built-in table.
void field(desktopPage& page, const element& e, const std::string& label, const std::string& color, desktopForm* form,
           std::vector<line>& out) {
  if (!form) return;  // fields outside forms are not shown
  std::string kind = e.tag;
  if (kind == "input") {
    kind = e.attr("type");
    if (kind.empty()) kind = "edit";
  }
  auto& c = page.make(kind);
  c.label = label;
  if (c.label.empty()) c.label = e.attr("placeholder");
  if (c.label.empty()) c.label = std::string(fieldLabel(e.attr("name")));
  c.color = color;
  c.name = e.attr("name");
  c.value = e.attr("value");
  c.multi = e.has("multiple");
  c.checked = e.has("checked");
  c.accept = e.attr("accept");
  c.files = e.attr("data-files");
  c.form = form;
  // A textarea keeps its text between its tags, so this replaces the value read from the
  // attribute.
  if (e.tag == "textarea") c.value = e.content();
  if (e.tag == "select") {
    for (const auto& o : e.children) {
      if (o.tag != "option") continue;
      auto text = o.content();
      // An option without a value attribute sends its text untrimmed, while the shown label is
      // trimmed; an empty value attribute is sent as empty.
      c.choices.push_back({trim(text), o.has("value") ? o.attr("value") : text, o.has("selected")});
    }
  }
  // A field becomes a suggestion list only when the datalist it names exists and has options;
  // otherwise it keeps the kind it had.
  if (e.has("list")) {
    auto it = page.lists.find(e.attr("list"));
    if (it != page.lists.end() && !it->second.empty()) {
      c.setKind("suggest");
      c.choices = it->second;
    }
  }
  // Registration comes before the hidden check: a hidden field is posted with the form but never
  // gets a line.
  form->fields.push_back(&c);
  if (!c.is(controlKind::hidden)) single(out, c);
}

// Turns one element into lines, recursing through containers. Markers are tried before tags, so a
// marked div is not treated as a plain one. A tag without a rule of its own is passed through to
// its children.
void walk(desktopPage& page, const element& e, desktopForm* form, std::vector<line>& out) {
  if (marked(page, e, form, out)) return;
  const auto& tag = e.tag;
  if (tag.empty()) {
    auto text = trim(e.text);
    if (text.empty()) return;
    auto& c = page.make("text");
    c.label = std::move(text);
    return single(out, c);
  }
  if (tag == "a") {
    bool machine = e.has("data-machine");
    auto& c = page.make(machine ? "machineCard" : "link");
    c.label = trim(e.content());
    c.route = e.attr("href");
    c.saveAs = e.attr("data-save-as");
    c.external = e.attr("target") == "_blank";
    if (machine) c.value = e.attr("data-machine");
    return single(out, c);
  }
  if (tag == "progress") {
    auto& c = page.make("progress");
    c.value = e.attr("value");
    return single(out, c);
  }
  if (tag == "i") {
    auto& c = page.make("swatch");
    c.color = swatchColor(e.attr("style"));
    return single(out, c);
  }
  if (tag == "img") {
    auto& c = page.make("image");
    c.route = e.attr("src");
    c.label = e.attr("alt");
    return single(out, c);
  }
  if (tag == "form") {
    // Everything inside is walked with this form, which is how fields and buttons learn where they
    // belong; controls outside forms carry null.
    auto& f = page.makeForm();
    f.path = e.attr("action");
    f.post = base::equalFold(e.attr("method"), "post");
    return walkChildren(page, e, &f, out);
  }
  if (isOneOf(tag, {"input", "select", "textarea"})) return field(page, e, {}, {}, form, out);
  if (tag == "label") return label(page, e, form, out);
  if (tag == "button") {
    auto& c = page.make("button");
    c.label = trim(e.content());
    c.name = e.attr("name");
    c.value = e.attr("value");
    c.form = form;
    c.style = e.attr("class");
    c.confirm = e.attr("data-confirm");
    c.offer = e.attr("data-offer");
    c.saveAs = e.attr("data-save-as");
    c.closes = e.has("data-close");
    return single(out, c);
  }
  if (tag == "table") return table(page, e, form, out);
  // Options were read with their select and datalists beforehand, so walking them here would show
  // their texts as loose lines.
  if (isOneOf(tag, {"head", "option", "datalist"})) return;
  if (isOneOf(tag, {"p", "td", "th", "h1", "h2", "div", "span", "strong"})) return block(page, e, form, out);
  walkChildren(page, e, form, out);
}

// Builds the whole model from markup. Nothing in the result points into the element tree, which is
// dropped on return.
Result<desktopPage> buildDesktopPage(std::string_view markup, std::map<int, int> pages) {
  auto root = parsePage(markup);
  if (!root) return fail(root.error());
  desktopPage page;
  page.pages = std::move(pages);
  // Suggestions are gathered before any field is made, because a field may name a datalist that
  // stands later in the markup.
  collectLists(page, *root);

  const element* side = find(*root, "side");
  const element* main = find(*root, "main");
  // A page without a "main" element is taken for the sign-in page, and both columns are then
  // looked up again under its class names.
  if (!main) {
    page.login = true;
    side = find(*root, "brand");
    main = find(*root, "sheet");
  }
  if (!side || !main) return fail(std::string(kIncomplete));
  // The side column goes first, so its tables take the lower numbers and those of the main column
  // follow.
  walk(page, *side, nullptr, page.left);
  walk(page, *main, nullptr, page.body);
  return page;
}

// Values of one name keep the order of the fields, which refill relies on to hand them back. A
// field that yields no values leaves its name out altogether.
http::values formValues(const desktopForm& form, const control* activated, const valueReader& reader) {
  http::values out;
  for (const auto* f : form.fields) {
    if (f->is(controlKind::hidden)) {
      out[f->name].push_back(f->value);
      continue;
    }
    if (f->is(controlKind::file)) continue;  // files travel separately
    // Without a reader the values set by the markup are sent.
    auto got = reader ? reader(*f) : initialValues(*f);
    for (auto& v : got) out[f->name].push_back(std::move(v));
  }
  // The activated control comes last, after any fields of the same name; one without a name adds
  // nothing.
  if (activated && !activated->name.empty()) out[activated->name].push_back(activated->value);
  return out;
}

namespace {

// The posted values of each name, taken one after another as the fields that sent them come up.
class postedValues {
 public:
  // Only a reference is kept, so the posted values must outlive this object.
  explicit postedValues(const http::values& all) : all_(all) {}

  // The next value under the name, without taking it.
  const std::string* peek(const std::string& name) const {
    // Null means the name was never posted or all its values are used up.
    auto it = all_.find(name);
    auto used = taken_.find(name);
    std::size_t i = used == taken_.end() ? 0 : used->second;
    return it == all_.end() || i >= it->second.size() ? nullptr : &it->second[i];
  }
  // Counts one value as used without checking that one was left, so callers peek first.
  void take(const std::string& name) { ++taken_[name]; }
  // How many values under the name are not taken yet.
  std::size_t left(const std::string& name) const {
    auto it = all_.find(name);
    auto used = taken_.find(name);
    std::size_t n = it == all_.end() ? 0 : it->second.size();
    std::size_t i = used == taken_.end() ? 0 : used->second;
    return n > i ? n - i : 0;
  }

 private:
  const http::values& all_;
  std::map<std::string, std::size_t> taken_;
};

// Tests whether the form could have sent these values. A visible field missing from the post is no
// objection, since an unticked box sends nothing; a missing hidden value or an unknown name is.
bool sentBy(const desktopPage& page, const desktopForm& form, const http::values& posted) {
  if (!form.post) return false;
  std::set<std::string> names;
  for (const auto* f : form.fields) {
    names.insert(f->name);
    if (f->kind != "hidden") continue;
    auto it = posted.find(f->name);
    if (it == posted.end() || std::find(it->second.begin(), it->second.end(), f->value) == it->second.end())
      return false;
  }
  for (const auto& c : page.controls)
    if (c->form == &form && !c->name.empty()) names.insert(c->name);  // buttons send their name too
  for (const auto& [name, list] : posted)
    if (!names.contains(name)) return false;
  return true;
}

}  // namespace

// Works in two passes: it first looks for the single matching form, and only then changes fields,
// so a false result leaves the page untouched.
bool refill(desktopPage& page, const http::values& posted) {
  desktopForm* form = nullptr;
  for (auto& f : page.forms) {
    if (!sentBy(page, *f, posted)) continue;
    if (form) return false;  // two forms could have sent it: leave both as the page set them
    form = f.get();
  }
  if (!form) return false;
  postedValues values(posted);
  // The fields after field i with the same name that always send exactly one value: the values a box or
  // list before them may not take.
  auto owedAfter = [&](std::size_t i) {
    // This must agree with what initialValues sends: a single select with options and a text field
    // yield exactly one value, even an empty one, while boxes and multiple selects may yield none.
    std::size_t owed = 0;
    for (std::size_t j = i + 1; j < form->fields.size(); ++j) {
      const control& f = *form->fields[j];
      if (f.name != form->fields[i]->name || f.is(controlKind::checkbox) || f.is(controlKind::radio) ||
          f.is(controlKind::file) || (f.is(controlKind::select) && (f.multi || f.choices.empty())))
        continue;
      ++owed;
    }
    return owed;
  };
  for (std::size_t i = 0; i < form->fields.size(); ++i) {
    control* c = form->fields[i];
    const std::string& k = c->kind;
    if (k == "file") continue;  // picked anew; files are not among the values
    if (k == "password") {      // typed anew, never shown again; the value it sent is its own
      // The value is still used up, so that a later field of the same name does not receive it.
      if (values.peek(c->name)) values.take(c->name);
      continue;
    }
    if (k == "checkbox" || k == "radio") {
      // An unticked box sent nothing: the next value is its own only when it was ticked and no later
      // field of its name needs it.
      const std::string mine = c->value.empty() ? "on" : c->value;
      // Take a box named "a" followed by a hidden "a" of value "0". Posted "0" alone leaves 1
      // value with 1 owed, so the box is unticked; posted "on", "0" leaves 2, so "on" is compared
      // and taken. A radio whose value differs leaves it for the next one in the group.
      const std::string* next = values.left(c->name) > owedAfter(i) ? values.peek(c->name) : nullptr;
      c->checked = next && *next == mine;
      if (c->checked) values.take(c->name);
    } else if (k == "select") {
      // The markup's own selection is cleared first, so only posted values decide.
      for (auto& ch : c->choices) ch.selected = false;
      const std::size_t owed = owedAfter(i);
      for (const std::string* next; values.left(c->name) > owed && (next = values.peek(c->name));) {
        // Options already selected are passed over, so two options with equal values can each take
        // one posted value. The first value that matches no option ends the list and is left for a
        // later field.
        auto ch = std::find_if(c->choices.begin(), c->choices.end(),
                               [&](const choice& x) { return x.value == *next && !x.selected; });
        if (ch == c->choices.end()) break;
        ch->selected = true;
        values.take(c->name);
        if (!c->multi) break;
      }
    } else if (const std::string* next = values.peek(c->name)) {
      // A hidden field keeps its value but uses up a posted one, keeping later fields of its name
      // in step.
      if (k != "hidden") c->value = *next;
      values.take(c->name);
    }
  }
  return true;
}

// An empty result means the field sends nothing, as with an unticked box; a text field left blank
// still sends one empty value.
std::vector<std::string> initialValues(const control& c) {
  if (c.is(controlKind::checkbox) || c.is(controlKind::radio)) {
    if (!c.checked) return {};
    return {c.value.empty() ? std::string("on") : c.value};
  }
  if (c.is(controlKind::select)) {
    std::vector<std::string> out;
    for (const auto& ch : c.choices)
      if (ch.selected) out.push_back(ch.value);
    // A single select with nothing marked sends its first option, as a browser would.
    if (out.empty() && !c.multi && !c.choices.empty()) out.push_back(c.choices.front().value);
    return out;
  }
  return {c.value};
}

}  // namespace sf::page
