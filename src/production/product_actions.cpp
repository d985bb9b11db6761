/*
 * Turns posted forms into edits of the product objects inside the book and refuses, with a message
 * for the user, input that does not fit. A product comes first, then its components, then the
 * yields of a slice, since a yield may only name printed components that exist already. The
 * removals check the opposite direction: a component stays while a plate of a slice in the library
 * yields it, and a product stays while a plan uses it. Yields copy the colours of their
 * components, which production later compares.
 */
#include "production/product_actions.h"

#include <set>

#include "base/base64.h"
#include "base/image.h"
#include "base/numeric.h"
#include "base/utf8.h"
#include "doc/values.h"
#include "gcode/archive.h"
#include "gcode/plate_facts.h"
#include "library/catalog.h"
#include "platform/ids.h"
#include "production/products.h"

namespace sf::production {

namespace {

// The member list of a document object for appending; replaces a value that is no list.
json& listIn(json& obj, const char* key) {
  // Indexing by key throws on a value that is neither an object nor null, so such a value is
  // replaced first. The returned reference points into the document, and an append can move the
  // elements, so pointers to elements must be taken after it.
  if (!obj.is_object()) obj = json::object();
  auto& list = obj[key];
  if (!list.is_array()) list = json::array();
  return list;
}

// Fields of a yield line: split at white space (Unicode) after "," and "，" became blanks.
std::vector<std::string> yieldFields(std::string_view line) {
  std::vector<std::string> out;
  std::string cur;
  while (!line.empty()) {
    auto d = base::decodeRune(line);
    bool blank = d.valid && (d.rune == ',' || d.rune == U'，' || base::isSpaceRune(d.rune));
    // A byte that does not decode is no blank: it stays in the field and is left to the checks in
    // outputs. "A=2，B=1" gives the fields A=2 and B=1, and several blanks in a row give no empty
    // field.
    if (blank) {
      if (!cur.empty()) out.push_back(std::move(cur));
      // Gives the moved-from string a known state before the next field is built.
      cur.clear();
    } else {
      cur.append(line.substr(0, d.size));
    }
    line.remove_prefix(d.size);
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// The outputs of one yield line.
Result<json> outputs(std::string_view line, const json& product) {
  json out = json::array();
  std::set<std::string> seen;
  for (const auto& field : yieldFields(line)) {
    auto eq = field.find('=');
    if (eq == std::string::npos) return fail("请使用 A=2 B=1 的格式");
    // Raised to upper case before the lookup, so a=2 counts as A=2.
    auto code = base::upperASCII(field.substr(0, eq));
    const auto* part = component(product, code);
    auto count = base::integerIn(std::string_view(field).substr(eq + 1), 1, 10000);
    // A component may stand once in a line: A=2 A=1 is refused by the failed insert, not summed.
    // Bought components are refused because no plate makes them.
    if (!part || !count || doc::at(*part, "external") == true || !seen.insert(code).second)
      return fail("组件产出、数量或来源无效");
    // The component's present colours are copied into the output. When the component gets other
    // colours later, compatible sees the difference and refuses this plate.
    out.push_back({{"code", code},
                   {"quantity", *count},
                   {"colorIDs", doc::at(*part, "colorIDs").is_null() ? json::array() : doc::at(*part, "colorIDs")}});
  }
  if (out.empty()) return fail("请填写每盘产出并确认配色");
  return out;
}

// The yield of one plate: its summary facts and what one print of it gives.
json plateYield(std::int64_t number, const xml::node* plate, json output) {
  auto f = plate ? gcode::factsOf(*plate) : gcode::plateFacts{};
  json uses = json::array();
  // With no filaments listed, batchCost prices the plate by its total weight.
  for (const auto& used : f.filaments)
    uses.push_back({{"slot", used.slot}, {"type", used.type}, {"hex", used.color}, {"grams", used.grams}});
  return {{"number", number},   {"seconds", f.wholeSeconds()}, {"grams", f.grams},
          {"nozzle", f.nozzle}, {"uses", std::move(uses)},     {"output", std::move(output)}};
}

}  // namespace

Result<std::string> photo(const std::vector<http::filePart>& files) {
  if (files.empty()) return std::string();
  const auto& part = files.front();
  if (part.filename.empty() && part.size == 0) return std::string();  // the field was left empty
  auto body = TRY(part.open());
  std::string bytes;
  // One byte more than the limit is enough to tell a file of exactly 8 MB, which passes, from a
  // longer one without reading the rest.
  bytes.resize(kMaxPhotoBytes + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    // A read may give fewer bytes than asked for, so reading goes on until it gives 0 or the
    // buffer is full.
    auto n = TRY(body->read(bytes.data() + got, bytes.size() - got));
    if (n == 0) break;
    got += n;
  }
  if (got > kMaxPhotoBytes) return fail("预览图最多 8 MB");
  bytes.resize(got);
  auto size = base::imageSize(bytes);
  if (!size || size->width <= 0 || size->height <= 0 ||
      static_cast<std::int64_t>(size->width) * size->height > base::kMaxPicturePixels)
    return fail("请选择有效的 JPG 或 PNG 产品图");
  return base::base64Encode(bytes);
}

Result<std::vector<std::string>> selectedColors(const formFields& f, const store::state& s,
                                                const std::vector<json>& builtin) {
  std::set<std::string> known;
  for (const auto& c : builtin) known.insert(doc::str(doc::at(c, "id")));
  for (const auto* c : doc::rows(doc::at(doc::at(s.Book, "filamentPalette"), "custom")))
    known.insert(doc::str(doc::at(*c, "id")));
  auto chosen = f.values("color");
  // One unknown id refuses the whole choice, while no posted colour at all is valid and gives an
  // empty list.
  for (const auto& id : chosen)
    if (id.empty() || !known.contains(id)) return fail("色块不存在");
  return chosen;
}

Result<std::string> saveProduct(store::state& s, std::string_view id, const formFields& f,
                                const std::vector<json>& builtin) {
  std::string name(base::trimSpace(f.field("name")));
  if (name.empty()) return fail("请输入产品名称");
  // The product's own id is left out of the comparison, so an edit can keep the name or change
  // only its letter case.
  for (const auto* p : doc::rows(doc::at(s.Book, "products")))
    if (doc::str(doc::at(*p, "id")) != id && base::equalFold(doc::title(*p), name)) return fail("存在同名产品");

  auto& products = listIn(s.Book, "products");
  // An id that matches no product also leads to a new one, which gets a fresh uid instead of the
  // posted id.
  json* product = id.empty() ? nullptr : doc::byID(products, id);
  if (!product) {
    products.push_back({{"id", platform::uid()},
                        {"assembly", json::array({{{"code", "A"}, {"quantity", 1}}})},
                        {"slices", json::array()}});
    product = &products.back();
  }
  auto& p = *product;
  p["name"] = name;
  p["material"] = f.field("material");
  p["assemblyNotes"] = f.field("notes");
  p["details"] = f.field("details");
  if (auto rate = f.field("rate"); !rate.empty()) {
    auto value = TRY(base::amount(rate));
    // The limit is checked before the conversion to a 64-bit integer, which is undefined for a
    // double too large for it. A whole rate is stored as an integer: 80.0 becomes 80, while 80.5
    // stays a double.
    if (value > 1'000'000) return fail("每千克成本最多为 1,000,000 元");
    if (value == static_cast<double>(static_cast<std::int64_t>(value)))
      p["costPerKilogram"] = static_cast<std::int64_t>(value);
    else
      p["costPerKilogram"] = value;
  } else {
    // A blank field removes the rate; batchCost then gives no cost where a filament has no price
    // of its own.
    p.erase("costPerKilogram");
  }
  auto picture = TRY(photo(f.files("photo")));
  // An empty result means nothing was uploaded, so the stored photo stays. A new photo drops the
  // caption of the earlier one.
  if (!picture.empty()) {
    p["photo"] = std::move(picture);
    p.erase("photoCaption");
  }
  p["colorIDs"] = TRY(selectedColors(f, s, builtin));
  return doc::str(doc::at(p, "id"));
}

Result<void> saveComponent(store::state& s, json* product, const formFields& f, const std::vector<json>& builtin) {
  if (!product) return fail("请先创建产品");
  auto code = f.field("code");
  if (code.size() != 1 || code[0] < 'A' || code[0] > 'Z') return fail("组件编号应为 A–Z");
  auto quantity = TRY(base::integerIn(f.field("qty"), 1, 10000));
  bool bought = f.field("source") == "external";
  // A component that a plate yields cannot become a bought one. The slices are searched directly,
  // not through candidates, so those deleted from the library count too.
  if (bought)
    for (const auto* slice : doc::rows(doc::at(*product, "slices")))
      for (const auto* plate : doc::rows(doc::at(*slice, "plates")))
        for (const auto* o : doc::rows(doc::at(*plate, "output")))
          if (doc::str(doc::at(*o, "code")) == code) return fail("该组件仍有关联切片");

  auto& assembly = listIn(*product, "assembly");
  json* part = nullptr;
  for (auto* c : doc::rows(assembly))
    if (doc::at(*c, "code") == code) {
      part = c;
      break;
    }
  if (!part) {
    assembly.push_back({{"code", code}});
    part = &assembly.back();
  }
  (*part)["quantity"] = quantity;
  (*part)["name"] = f.field("partname");
  (*part)["external"] = bought;
  (*part)["stockCode"] = f.field("sku");
  // Colours are checked for a bought component as well, although it then stores an empty list.
  auto colors = TRY(selectedColors(f, s, builtin));
  (*part)["colorIDs"] = bought ? json::array() : json(colors);
  return {};
}

Result<void> associate(store::state& s, const store::workspace& ws, json* product, const formFields& f) {
  if (!product) return fail("产品不存在");
  auto sliceID = f.field("slice");
  if (sliceID.empty() || !library::catalogEntry(s, sliceID)) return fail("请先将切片导入切片管理");
  auto file = TRY(gcode::opened(ws.slice(sliceID)));
  file.close();  // the summary tree is all this needs

  std::vector<std::string_view> lines;
  auto yields = f.field("yields");
  auto text = base::trimSpace(yields);
  // Blank lines at either end were trimmed off, but one in the middle counts as a plate's line. An
  // empty text still gives one empty line, which outputs refuses.
  for (std::size_t start = 0;;) {
    auto lf = text.find('\n', start);
    lines.push_back(text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  if (lines.size() != file.order.size())
    return fail("这份切片有 " + std::to_string(file.order.size()) + " 盘，每盘填写一行产出");

  // All yields are built and the confirmation is checked before the product is touched, so a bad
  // line leaves the old association whole.
  json plates = json::array();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Lines pair with plates by their position in the file's order; the plate's own number is
    // stored, and candidate::key uses it later.
    auto number = file.order[i];
    auto made = TRY(outputs(lines[i], *product));
    plates.push_back(plateYield(number, file.plate(number), std::move(made)));
  }
  if (!f.confirmed()) return fail("请填写每盘产出并确认配色");

  // Associating the same slice again replaces its plates instead of adding a second entry.
  auto& slices = listIn(*product, "slices");
  json* slice = doc::byID(slices, sliceID);
  if (!slice) {
    slices.push_back({{"id", sliceID}});
    slice = &slices.back();
  }
  (*slice)["plates"] = std::move(plates);
  return {};
}

Result<void> unlink(json* product, const formFields& f) {
  if (!product || !f.confirmed()) return fail("请确认移除");
  (*product)["slices"] = without(doc::at(*product, "slices"), "id", f.field("slice"));
  return {};
}

Result<void> deleteComponent(const store::state& s, json* product, const formFields& f) {
  if (!product || !f.confirmed()) return fail("请确认移除");
  // Bought components count here too.
  if (doc::rows(doc::at(*product, "assembly")).size() < 2) return fail("至少要保留一个组件");
  auto code = f.field("code");
  // Slices whose library entry is gone are not among the candidates, so their outputs do not hold
  // the component back.
  for (const auto& c : candidates(s, *product))
    for (const auto* o : doc::rows(doc::at(c.P, "output")))
      if (doc::str(doc::at(*o, "code")) == code) return fail("切片 " + c.Name + " 仍引用组件 " + code);
  (*product)["assembly"] = without(doc::at(*product, "assembly"), "code", code);
  return {};
}

Result<void> deleteProduct(store::state& s, const json* product, const formFields& f) {
  if (!product || !f.confirmed()) return fail("请确认删除产品");
  // Copied, because the assignment at the end destroys the object that `product` points to.
  auto id = doc::str(doc::at(*product, "id"));
  // Finished plans are searched as well, so a product with past plans cannot be deleted.
  for (const auto* plan : doc::rows(doc::at(s.Book, "plans")))
    if (doc::str(doc::at(*plan, "product")) == id) return fail("已有排产使用此产品");
  s.Book["products"] = without(doc::at(s.Book, "products"), "id", id);
  return {};
}

}  // namespace sf::production
