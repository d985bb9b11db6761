/*
 * Turns a text held in memory into tokens, one for each call of next(). The character at pos_
 * picks a reader, which moves pos_ past what it took; the helpers append decoded text and report
 * trouble as a non-empty message, which the reader passes to failAt to be kept in error_. Strict
 * mode keeps the open names in open_ to check nesting, while lenient mode only counts them.
 * rootSeen_, rootClosed_ and doctypeSeen_ decide what strict mode still accepts outside the root.
 * A start tag that closes itself leaves its end tag in pending_, which next() hands out before it
 * reads on.
 */
#include "xml/tokenizer.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <tuple>

#include "xml/chars.h"
#include "xml/html_entities.h"

namespace sf::xml {

using detail::isSpace;

namespace {

// HTML 4 elements that never have content; in lenient mode they close themselves.
constexpr std::string_view kVoidElements[] = {"basefont", "br",  "area",  "link",    "img",  "param", "hr",
                                              "input",    "col", "frame", "isindex", "base", "meta"};

// Folds only A to Z, so bytes from 0x80 up must match exactly and no locale plays a part.
bool equalsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Compares the name as spelled, prefix included: "BR" matches, "x:br" does not.
bool isVoid(std::string_view raw) {
  return std::any_of(std::begin(kVoidElements), std::end(kVoidElements),
                     [&](std::string_view v) { return equalsAsciiNoCase(v, raw); });
}

bool isLenientNameStart(char c) {
  auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || u >= 0x80;
}

// A piece of input quoted in a message: bounded, and cut on a UTF-8 boundary.
std::string shown(std::string_view s) {
  constexpr std::size_t kMax = 40;
  if (s.size() <= kMax) return std::string(s);
  // s[n] is the first byte left out. If it is a continuation byte the cut would split a character,
  // so n steps back: a 3-byte character at bytes 39 to 41 leaves 39 bytes.
  std::size_t n = kMax;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return std::string(s.substr(0, n)) + "…";
}

std::string hexCode(char32_t c) {
  static const char digits[] = "0123456789ABCDEF";
  std::string h;
  // Starting at bit 12 gives four digits, at bit 20 six: 0xB becomes U+000B and 0x1F600 becomes
  // U+01F600.
  for (int shift = c > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4) h += digits[(c >> shift) & 0xF];
  return "U+" + h;
}

std::optional<char32_t> xmlEntity(std::string_view n) {
  if (n == "amp") return U'&';
  if (n == "lt") return U'<';
  if (n == "gt") return U'>';
  if (n == "quot") return U'"';
  if (n == "apos") return U'\'';
  return std::nullopt;
}

// Returns -1 for a character that is no digit in the chosen base, which ends the digit loop in
// readReference.
int digitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The value of pseudo-attribute `key` in an XML declaration, or none.
std::optional<std::string_view> declValue(std::string_view decl, std::string_view key) {
  auto at = decl.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t p = at + key.size();
  while (p < decl.size() && isSpace(decl[p])) ++p;
  if (p >= decl.size() || decl[p] != '=') return std::nullopt;
  ++p;
  while (p < decl.size() && isSpace(decl[p])) ++p;
  if (p >= decl.size() || (decl[p] != '"' && decl[p] != '\'')) return std::nullopt;
  // The value ends at the same kind of quote that opened it, so the other kind may occur inside.
  // The result is a view into decl and lives no longer than it.
  auto end = decl.find(decl[p], p + 1);
  if (end == std::string_view::npos) return std::nullopt;
  return decl.substr(p + 1, end - p - 1);
}

constexpr std::string_view kEof = "文件意外结束";

}  // namespace

name splitName(std::string_view raw) {
  auto i = raw.find(':');
  // Only the first colon splits: "a:b:c" gives "a" and "b:c", while ":x" and "x:" stay whole in
  // Local.
  if (i == std::string_view::npos || i == 0 || i + 1 == raw.size()) return {"", std::string(raw)};
  return {std::string(raw.substr(0, i)), std::string(raw.substr(i + 1))};
}

tokenizer::tokenizer(std::string_view input, mode m) : in_(input), mode_(m) {
  // start_ moves along with pos_, so an XML declaration right after the byte order mark still
  // counts as the beginning of the document.
  if (in_.starts_with("\xEF\xBB\xBF")) pos_ = start_ = 3;
}

Result<token> tokenizer::failAt(std::size_t at, std::string detail) {
  at = std::min(at, in_.size());
  auto line = 1 + std::count(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(at), '\n');
  error_ = Error{"XML 第 " + std::to_string(line) + " 行：" + detail};
  return ::sf::fail(*error_);
}

// Tells whether anything was skipped, which lets strict callers insist on white space between two
// parts.
bool tokenizer::skipSpace() {
  std::size_t from = pos_;
  while (!atEnd() && isSpace(in_[pos_])) ++pos_;
  return pos_ != from;
}

// Expects pos_ at a '<'. CDATA is refused so that readText can join it to the text around it.
// Strict mode takes every other '<' as markup, so that a bad one becomes an error in a reader;
// lenient mode leaves "a < b", "<3" and a final '<' as text.
bool tokenizer::startsMarkup() const {
  if (lookingAt("<![CDATA[")) return false;
  if (strict()) return true;
  if (pos_ + 1 >= in_.size()) return false;
  char c = in_[pos_ + 1];
  if (c == '!' || c == '?') return true;
  if (c == '/') return pos_ + 2 < in_.size() && isLenientNameStart(in_[pos_ + 2]);
  return isLenientNameStart(c);
}

// A token of kind `end` from the readers below means "nothing to hand out, read on"; the real end of input
// is only reported by next() itself.
Result<token> tokenizer::next() {
  if (error_) return ::sf::fail(*error_);
  // Must come before the end-of-input check: after "<a/>" pos_ is already at the end, but the end
  // tag is still owed.
  if (pending_) {
    token t = std::move(*pending_);
    pending_.reset();
    return t;
  }
  for (;;) {
    if (atEnd()) {
      // Lenient input may stop with elements still open or with no element at all.
      if (strict()) {
        if (!open_.empty()) return fail("元素 <" + shown(open_.back()) + "> 没有结束标签");
        if (!rootSeen_) return fail("缺少根元素");
      }
      return token{};
    }
    Result<token> t;
    // The longer openings are tested first, since "<!--" also begins with "<!" and "</" with '<'.
    if (in_[pos_] != '<' || !startsMarkup()) {
      t = readText();
    } else if (lookingAt("</")) {
      t = readEndTag();
    } else if (lookingAt("<!--")) {
      t = readComment();
    } else if (lookingAt("<?")) {
      t = readProcInst();
    } else if (lookingAt("<!")) {
      t = readDirective();
    } else {
      t = readStartTag();
    }
    if (!t || t->kind != tokenKind::end) return t;
  }
}

// Appends the next n bytes to `out`, normalised and, in strict mode, checked, and moves pos_
// along. On an error pos_ stays at the offending character, so that fail() names its line.
std::string tokenizer::copyChars(std::string& out, std::size_t n, bool attributeValue) {
  std::size_t end = pos_ + n;
  // Decoding sees nothing past the piece, so a truncated character at its end cannot swallow the
  // delimiter that follows.
  std::string_view limited = in_.substr(0, end);
  while (pos_ < end) {
    char c = in_[pos_];
    auto u = static_cast<unsigned char>(c);
    if (c == '\r') {
      // Line ends become \n (XML and HTML alike); in strict attribute values all white space becomes a space.
      ++pos_;
      // A CR LF pair gives one character: "a\r\nb" becomes "a\nb", or "a b" in a strict attribute
      // value.
      if (pos_ < end && in_[pos_] == '\n') ++pos_;
      out += attributeValue && strict() ? ' ' : '\n';
    } else if (u < 0x80) {
      if (u < 0x20 && c != '\t' && c != '\n' && strict()) return "非法字符 " + hexCode(u);
      out += attributeValue && strict() && (c == '\t' || c == '\n') ? ' ' : c;
      ++pos_;
    } else {
      auto d = detail::decodeUtf8(limited, pos_);
      if (d.size == 0) {
        if (strict()) return "UTF-8 编码无效";
        // Lenient mode replaces one undecodable byte and tries again at the next, so pos_ advances
        // even on bad input.
        detail::appendUtf8(out, 0xFFFD);
        ++pos_;
        continue;
      }
      if (strict() && !detail::isXmlChar(d.code)) return "非法字符 " + hexCode(d.code);
      out.append(in_.substr(pos_, d.size));
      pos_ += d.size;
    }
  }
  return {};
}

// Expects pos_ at the '&'. The decoded character goes straight to `out` without passing through
// copyChars, so "&#10;" in a strict attribute value stays a line feed instead of becoming a space.
std::string tokenizer::readReference(std::string& out) {
  std::size_t p = pos_ + 1;
  std::optional<char32_t> code;
  bool wellFormed = false;
  bool numeric = p < in_.size() && in_[p] == '#';
  if (numeric) {
    ++p;
    // XML knows only the lower-case x; HTML also takes "&#X41;".
    bool hex = p < in_.size() && (in_[p] == 'x' || (!strict() && in_[p] == 'X'));
    if (hex) ++p;
    std::size_t first = p;
    std::uint32_t value = 0;
    for (int d; p < in_.size() && (d = digitValue(in_[p], hex)) >= 0; ++p) {
      // Saturating one past the last code point keeps long numbers invalid. Without it
      // "&#x100000041;" would wrap round in 32 bits to 0x41 and come out as 'A'.
      value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d), 0x110000);
    }
    wellFormed = p > first && p < in_.size() && in_[p] == ';';
    // Lenient mode refuses only zero, surrogates and values beyond U+10FFFF, so "&#1;" passes
    // there.
    bool valid =
        strict() ? detail::isXmlChar(value) : value != 0 && value <= 0x10FFFF && (value < 0xD800 || value >= 0xE000);
    if (wellFormed && valid) code = value;
  } else {
    // The limit of 32 bounds the scan after a bare '&'. A longer name stops at a letter or digit
    // instead of ';' and so is not well formed.
    std::size_t first = p;
    while (p < in_.size() && p - first < 32 && isAsciiAlnum(in_[p])) ++p;
    wellFormed = p > first && p < in_.size() && in_[p] == ';';
    if (wellFormed) {
      auto n = in_.substr(first, p - first);
      code = xmlEntity(n);
      if (!code && !strict()) code = htmlEntity(n);
    }
  }
  if (code) {
    detail::appendUtf8(out, *code);
    pos_ = p + 1;
    return {};
  }
  if (strict()) {
    if (!wellFormed) return "& 须写成 &amp;";
    // p is at the ';' here, so the quoted piece runs from '&' through ';'.
    auto ref = shown(in_.substr(pos_, p + 1 - pos_));
    return numeric ? "字符引用无效 " + ref : "无法识别的实体 " + ref;
  }
  // Only the '&' is consumed; the caller reads the rest as plain text, so "&foo;" comes out
  // unchanged.
  out += '&';  // HTML: an unknown reference is text
  ++pos_;
  return {};
}

// Expects pos_ at the "<![CDATA[", whose length is the 9. The body goes through copyChars alone,
// so '&' and '<' in it are plain characters.
std::string tokenizer::readCdata(std::string& out) {
  std::size_t end = in_.find("]]>", pos_ + 9);
  if (end == std::string_view::npos) return "CDATA 段没有结束";
  pos_ += 9;
  if (auto e = copyChars(out, end - pos_, false); !e.empty()) return e;
  pos_ = end + 3;
  return {};
}

// Joins neighbouring text, references and CDATA sections into one token: "a&lt;<![CDATA[b]]>c"
// gives "a<bc".
Result<token> tokenizer::readText() {
  std::size_t begin = pos_;
  std::string out;
  bool cdata = false;
  while (!atEnd()) {
    char c = in_[pos_];
    std::string e;
    if (c == '<') {
      if (lookingAt("<![CDATA[")) {
        cdata = true;
        e = readCdata(out);
      } else if (strict() || startsMarkup()) {
        break;
      } else {
        out += '<';
        ++pos_;
      }
    } else if (c == '&') {
      e = readReference(out);
    } else if (c == ']' && strict() && lookingAt("]]>")) {
      e = "文本中不能有 ]]>";
    } else {
      // The run starts after the current character, so the loop advances even when that is a ']'.
      // Stopping at every later ']' gives the "]]>" test above its chance.
      std::size_t run = pos_ + 1;
      while (run < in_.size() && in_[run] != '<' && in_[run] != '&' && in_[run] != ']') ++run;
      e = copyChars(out, run - pos_, false);
    }
    if (!e.empty()) return fail(std::move(e));
  }
  if (strict() && open_.empty()) {
    bool blank = std::all_of(out.begin(), out.end(), isSpace);
    // A CDATA section outside the root is refused even when blank, as only plain white space may
    // stand there.
    if (!blank || cdata) return failAt(begin, rootClosed_ ? "根元素之后有多余内容" : "根元素之前有多余文本");
    return token{};  // white space around the root element
  }
  return token{tokenKind::charData, {}, {}, std::move(out)};
}

// On success `raw` is a non-empty view into the input, not a copy, which is why open_ can keep it.
std::string tokenizer::readName(std::string_view& raw, bool attributeName) {
  std::size_t first = pos_;
  if (strict()) {
    while (!atEnd()) {
      auto d = detail::decodeUtf8(in_, pos_);
      if (d.size == 0 || !(pos_ == first ? detail::isNameStart(d.code) : detail::isNameChar(d.code))) break;
      pos_ += d.size;
    }
  } else {
    while (!atEnd()) {
      char c = in_[pos_];
      // Lenient names take nearly anything. '=' ends only an attribute name, so "<a=b>" opens an
      // element named "a=b".
      if (isSpace(c) || c == '/' || c == '>' || (attributeName && c == '=')) break;
      ++pos_;
    }
  }
  raw = in_.substr(first, pos_ - first);
  if (raw.empty()) return atEnd() ? std::string(kEof) : "名称无效";
  return {};
}

// On success pos_ is at the '>' or '/' that ends the attributes, never at the end of input;
// readStartTag relies on that.
std::string tokenizer::readAttributes(std::vector<attribute>& attrs) {
  for (;;) {
    bool spaced = skipSpace();
    if (atEnd()) return std::string(kEof);
    char c = in_[pos_];
    // Strict mode stops at any '/' and leaves it to readStartTag to demand the '>' after it.
    if (c == '>' || (c == '/' && (strict() || lookingAt("/>")))) return {};
    if (!strict() && (c == '=' || c == '/')) {  // stray characters between HTML attributes
      // Skipping these here guarantees readName at least one character; otherwise "<a =x>" would
      // fail on an empty name.
      ++pos_;
      continue;
    }
    // Catches a="1"b="2", where the closing quote is followed directly by the next name.
    if (strict() && !spaced) return attrs.empty() ? "标签中有意外的字符" : "属性之间缺少空白";
    std::string_view raw;
    if (auto e = readName(raw, true); !e.empty()) return e;
    skipSpace();
    if (atEnd()) return std::string(kEof);
    std::string value;
    if (in_[pos_] != '=') {
      if (strict()) return "属性 " + shown(raw) + " 缺少值";
      value = raw;  // <option selected>
    } else {
      ++pos_;
      skipSpace();
      if (atEnd()) return std::string(kEof);
      char quote = in_[pos_];
      bool quoted = quote == '"' || quote == '\'';
      if (!quoted && strict()) return "属性 " + shown(raw) + " 的值须加引号";
      if (quoted) ++pos_;
      // An unquoted value ends only at white space or '>', so in <a href=x/> the value is "x/" and
      // the tag does not close itself.
      auto stops = [&](char ch) { return quoted ? ch == quote : isSpace(ch) || ch == '>'; };
      for (;;) {
        if (atEnd()) return std::string(kEof);
        char ch = in_[pos_];
        if (stops(ch)) break;
        std::string e;
        if (ch == '&') {
          e = readReference(value);
        } else if (ch == '<' && strict()) {
          e = "属性值中不能有 <";
        } else {
          // Starting one further on takes a lenient '<' into the value as an ordinary character.
          std::size_t run = pos_ + 1;
          while (run < in_.size() && !stops(in_[run]) && in_[run] != '&' && in_[run] != '<') ++run;
          e = copyChars(value, run - pos_, true);
        }
        if (!e.empty()) return e;
      }
      // An unquoted value leaves its stop character in place, for the next round to see as white
      // space or as the end of the tag.
      if (quoted) ++pos_;
    }
    attrs.push_back({splitName(raw), std::move(value)});
  }
}

Result<token> tokenizer::readStartTag() {
  std::size_t at = pos_;
  ++pos_;
  std::string_view raw;
  if (auto e = readName(raw, false); !e.empty()) return fail(std::move(e));
  // `at` is the tag's '<', so an error found later still names the line where the tag began.
  if (strict() && rootClosed_) return failAt(at, "根元素之后有多余内容");
  token t{tokenKind::startElement, splitName(raw), {}, {}};
  if (auto e = readAttributes(t.Attr); !e.empty()) return fail(std::move(e));
  bool selfClosing = in_[pos_] == '/';
  // Only strict mode can get in here: lenient readAttributes stops at a '/' only when '>' follows.
  if (selfClosing && (pos_ + 1 >= in_.size() || in_[pos_ + 1] != '>')) {
    return fail(pos_ + 1 >= in_.size() ? std::string(kEof) : "标签中有意外的字符");
  }
  pos_ += selfClosing ? 2 : 1;
  if (strict() && t.Attr.size() > 1) {
    // Sorts indexes rather than the attributes, which must keep document order. Equal names end up
    // side by side, so one pass finds them without comparing every pair. Prefixes count as
    // spelled: a:x and b:x differ.
    std::vector<std::size_t> order(t.Attr.size());
    std::iota(order.begin(), order.end(), 0);
    auto key = [&](std::size_t i) { return std::tie(t.Attr[i].Name.Space, t.Attr[i].Name.Local); };
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    for (std::size_t i = 1; i < order.size(); ++i) {
      if (key(order[i - 1]) == key(order[i])) {
        const name& n = t.Attr[order[i]].Name;
        return failAt(at, "属性重复：" + shown(n.Space.empty() ? n.Local : n.Space + ":" + n.Local));
      }
    }
  }
  // The new element is not counted yet: with 256 open, a 257th is refused even if it closes
  // itself.
  if (depth() >= kMaxDepth) return failAt(at, "元素嵌套超过 " + std::to_string(kMaxDepth) + " 层");
  rootSeen_ = true;
  // Such an element never enters open_ or lenientDepth_, so its made-up end tag has nothing to
  // pop.
  if (selfClosing || (!strict() && isVoid(raw))) {
    pending_ = token{tokenKind::endElement, t.Name, {}, {}};
    // With nothing open, a self-closing element is the whole root.
    if (strict() && open_.empty()) rootClosed_ = true;
  } else if (strict()) {
    // raw points into the input, which outlives the tokenizer.
    open_.push_back(raw);
  } else {
    ++lenientDepth_;
  }
  return t;
}

Result<token> tokenizer::readEndTag() {
  std::size_t at = pos_;
  pos_ += 2;
  std::string_view raw;
  if (auto e = readName(raw, false); !e.empty()) return fail(std::move(e));
  skipSpace();
  if (atEnd()) return fail(std::string(kEof));
  if (in_[pos_] != '>') {
    if (strict()) return fail("结束标签中有意外的字符");
    auto close = in_.find('>', pos_);  // HTML tolerates junk in end tags
    if (close == std::string_view::npos) return fail(std::string(kEof));
    pos_ = close;
  }
  ++pos_;
  if (strict()) {
    if (open_.empty()) return failAt(at, "多余的结束标签 </" + shown(raw) + ">");
    // Compares names as spelled, prefix and case included.
    if (open_.back() != raw) {
      return failAt(at, "结束标签 </" + shown(raw) + "> 与开始标签 <" + shown(open_.back()) + "> 不匹配");
    }
    open_.pop_back();
    if (open_.empty()) rootClosed_ = true;
  } else {
    // A void element was already closed by its start tag; a second pop would close its parent.
    if (isVoid(raw)) return token{};
    // A stray end tag is still handed out, but the unsigned count must not go below zero.
    if (lenientDepth_ > 0) --lenientDepth_;
  }
  return token{tokenKind::endElement, splitName(raw), {}, {}};
}

Result<token> tokenizer::readComment() {
  std::size_t at = pos_;
  // Searching after the opening keeps its own dashes out: "<!-->" is not a complete comment.
  std::size_t end = in_.find("-->", pos_ + 4);
  if (end == std::string_view::npos) return failAt(at, "注释没有结束");
  pos_ += 4;
  token t{tokenKind::comment, {}, {}, {}};
  if (strict()) {
    auto body = in_.substr(pos_, end - pos_);
    // The second test catches "--->", where the body found ends in a single '-'.
    if (body.find("--") != std::string_view::npos || body.ends_with('-')) return failAt(at, "注释中不能有 --");
    if (auto e = copyChars(t.Data, end - pos_, false); !e.empty()) return fail(std::move(e));
  } else {
    // Lenient comments are copied byte for byte, so their line ends are not normalised.
    t.Data = in_.substr(pos_, end - pos_);
  }
  pos_ = end + 3;
  return t;
}

Result<token> tokenizer::readProcInst() {
  std::size_t at = pos_;
  std::size_t end = in_.find("?>", pos_ + 2);
  if (end == std::string_view::npos) return failAt(at, "处理指令没有结束");
  pos_ += 2;
  token t{tokenKind::procInst, {}, {}, {}};
  if (!strict()) {
    auto body = in_.substr(pos_, end - pos_);
    // The target is all up to the first white space: "<?a b c?>" gives "a" and "b c".
    auto space = std::find_if(body.begin(), body.end(), isSpace) - body.begin();
    t.Name.Local = body.substr(0, static_cast<std::size_t>(space));
    auto rest = body.substr(static_cast<std::size_t>(space));
    while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
    t.Data = rest;
    pos_ = end + 2;
    return t;
  }
  std::string_view target;
  if (auto e = readName(target, false); !e.empty()) return fail(std::move(e));
  // The name must be followed by white space or directly by "?>"; otherwise the reader stopped at
  // a character no name may hold, as in "<?a+b?>".
  if (pos_ < end && !skipSpace()) return fail("处理指令名无效");
  if (auto e = copyChars(t.Data, end - pos_, false); !e.empty()) return fail(std::move(e));
  pos_ = end + 2;
  t.Name.Local = target;
  // The name is reserved in any case, so "<?XML ...?>" is an error, not an ordinary instruction.
  if (equalsAsciiNoCase(target, "xml")) {
    if (target != "xml" || at != start_) return failAt(at, "XML 声明只能位于文件开头");
    if (!declValue(t.Data, "version")) return failAt(at, "XML 声明缺少版本");
    // The encoding may be left out. US-ASCII is accepted because it is a subset of UTF-8.
    if (auto enc = declValue(t.Data, "encoding"); enc && !equalsAsciiNoCase(*enc, "UTF-8") &&
                                                  !equalsAsciiNoCase(*enc, "UTF8") &&
                                                  !equalsAsciiNoCase(*enc, "US-ASCII")) {
      return failAt(at, "不支持的编码 " + shown(*enc));
    }
  }
  return t;
}

Result<token> tokenizer::readDirective() {
  std::size_t at = pos_;
  pos_ += 2;
  std::size_t p = pos_;
  if (!strict()) {
    // Lenient mode ends at the first '>', even one inside quotes.
    p = in_.find('>', pos_);
    if (p == std::string_view::npos) return failAt(at, std::string(kEof));
  } else {
    if (!lookingAt("DOCTYPE") || pos_ + 7 >= in_.size() || !isSpace(in_[pos_ + 7])) {
      return failAt(at, "此处不允许 <!");
    }
    if (rootSeen_ || doctypeSeen_) return failAt(at, "DOCTYPE 只能位于根元素之前且只有一个");
    // Skip the internal subset as text: quoted literals, brackets and comments may hold '>'. Nothing
    // declared in it is used - entities stay unknown, so no expansion can blow up.
    char quote = 0;
    // A '>' ends the directive only outside quotes and brackets: in <!DOCTYPE a [<!ENTITY b ">">]>
    // that is the last one.
    int brackets = 0;
    for (; p < in_.size(); ++p) {
      char c = in_[p];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (brackets > 0 && in_.substr(p, 4) == "<!--") {
        // Comments are jumped over whole because an apostrophe in one would otherwise open a
        // quote. p lands on the comment's last character for ++p to pass; an unclosed comment puts
        // it on the last byte, so the check after the loop reports it.
        auto close = in_.find("-->", p + 4);
        if (close == std::string_view::npos)
          p = in_.size() - 1;
        else
          p = close + 2;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']' && brackets > 0) {
        --brackets;
      } else if (c == '>' && brackets == 0) {
        break;
      }
    }
    if (p >= in_.size()) return failAt(at, "DOCTYPE 没有结束");
    doctypeSeen_ = true;
  }
  token t{tokenKind::directive, {}, {}, {}};
  if (strict()) {
    // Data keeps the keyword and the whole internal subset, not just the root's name.
    if (auto e = copyChars(t.Data, p - pos_, false); !e.empty()) return fail(std::move(e));
  } else {
    t.Data = in_.substr(pos_, p - pos_);
  }
  pos_ = p + 1;
  return t;
}

}  // namespace sf::xml
