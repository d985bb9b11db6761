// Escaping for markup and URLs.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace sf::base {

// Text for HTML markup and attribute values (quoted either way): " ' & < > become &#34; &#39; &amp; &lt;
// &gt;, and NUL becomes U+FFFD. Nothing else changes.
std::string htmlEscape(std::string_view s);

// A query component as web forms write it: letters, digits and - _ . ~ stay, a space becomes "+",
// every other byte %XX (upper-case hexadecimal).
std::string queryEscape(std::string_view s);

// The reverse: "+" becomes a space, %XX its byte; a "%" not followed by two hexadecimal digits is an
// error.
Result<std::string> queryUnescape(std::string_view s);

// A path segment: like queryEscape, but a space becomes %20 and $ & + : = @ stay as they are.
std::string pathEscape(std::string_view s);

// The reverse of pathEscape: %XX decoded, "+" kept.
Result<std::string> pathUnescape(std::string_view s);

}  // namespace sf::base
