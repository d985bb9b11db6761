// Pull tokenizer over an in-memory document, in two modes:
//  - strict: well-formed XML 1.0 in UTF-8; every violation is an error whose message names the line.
//  - lenient: the HTML our page templates produce. HTML 4 void elements close themselves (and an explicit
//    end tag for one is dropped), the HTML 4 named entities are known, unknown references stay literal
//    text, attribute values may be unquoted or missing (the value is then the attribute's name), end tags
//    need not match, and a '<' that starts no markup is text.
// Both modes limit element nesting to kMaxDepth, resolve only the predefined (and, leniently, the HTML)
// entities - a DOCTYPE is skipped, never expanded - and work without recursion.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "xml/token.h"

namespace sf::xml {

enum class mode { strict, lenient };

inline constexpr std::size_t kMaxDepth = 256;

class tokenizer {
 public:
  // The input must outlive the tokenizer.
  explicit tokenizer(std::string_view input, mode m = mode::strict);

  // The next token; a token of kind `end` once the input is used up (and again on every later call). After
  // an error every later call returns the same error.
  Result<token> next();

  // Number of currently open elements.
  std::size_t depth() const { return lenientDepth_ + open_.size(); }

 private:
  bool strict() const { return mode_ == mode::strict; }
  bool atEnd() const { return pos_ >= in_.size(); }
  bool lookingAt(std::string_view s) const { return in_.substr(pos_, s.size()) == s; }
  bool startsMarkup() const;
  bool skipSpace();

  Result<token> failAt(std::size_t at, std::string detail);
  Result<token> fail(std::string detail) { return failAt(pos_, std::move(detail)); }

  Result<token> readText();
  Result<token> readStartTag();
  Result<token> readEndTag();
  Result<token> readComment();
  Result<token> readProcInst();
  Result<token> readDirective();
  Result<token> readDeclaration(std::string_view content, std::size_t at);

  // Pieces that append to `out` and return an error text (empty when fine).
  std::string readCdata(std::string& out);
  std::string readReference(std::string& out);
  std::string copyChars(std::string& out, std::size_t n, bool attributeValue);
  std::string readName(std::string_view& raw, bool attributeName);
  std::string readAttributes(std::vector<attribute>& attrs);

  std::string_view in_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;  // where the document begins, after a byte order mark
  mode mode_;
  std::vector<std::string_view> open_;  // strict: raw names of the open elements
  std::size_t lenientDepth_ = 0;
  bool rootSeen_ = false;
  bool rootClosed_ = false;
  bool doctypeSeen_ = false;
  std::optional<token> pending_;  // a made-up end tag to hand out next
  std::optional<Error> error_;
};

// Splits a raw name at its first colon ("p:x" -> {p, x}); see `name`.
name splitName(std::string_view raw);

}  // namespace sf::xml
