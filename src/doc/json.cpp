#include "doc/json.h"

#include <exception>

namespace sf::doc {

namespace {

// Nesting depth of the text, counting brackets outside strings. For the valid prefix the parser accepts
// before any error this equals the depth of what it builds.
bool tooDeep(std::string_view bytes) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxDepth) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

Result<json> parseJson(std::string_view bytes) {
  if (tooDeep(bytes)) return fail("资料格式无效：嵌套层数过多");
  try {
    return json::parse(bytes.begin(), bytes.end());
  } catch (const json::parse_error& e) {
    return fail("资料格式无效：第 " + std::to_string(e.byte) + " 字节处无法解析");
  } catch (const std::exception&) {
    return fail("资料格式无效");
  }
}

Result<std::string> dumpJson(const json& v) {
  try {
    return v.dump(-1, ' ', false, json::error_handler_t::replace);
  } catch (...) {
    return fail("内存不足，无法写入资料");
  }
}

json clone(const json& object) {
  if (!object.is_object()) return json::object();
  auto bytes = dumpJson(object);
  if (!bytes) return json::object();
  auto copy = parseJson(*bytes);
  if (!copy || !copy->is_object()) return json::object();
  return std::move(*copy);
}

}  // namespace sf::doc
