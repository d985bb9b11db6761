#include "gcode/change.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/assets.h"
#include "base/utf8.h"
#include "gcode/scanner.h"

namespace sf::gcode {
namespace {

constexpr std::string_view kBlockStart = ";start change plate";
constexpr std::string_view kBlockEnd = ";end change plate";

const nlohmann::json* member(const nlohmann::json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

// A decimal integer, saturating at the 64-bit limits; 0 when it is no integer at all.
std::int64_t parseSaturating(std::string_view s) {
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  for (char c : digits)
    if (c < '0' || c > '9') return 0;
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data() + (s[0] == '+' ? 1 : 0), s.data() + s.size(), v, 10);
  if (ec == std::errc::result_out_of_range)
    return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

}  // namespace

std::int64_t storedInteger(const nlohmann::json* value) {
  if (value == nullptr || value->is_null()) return 0;
  if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) {
    auto u = value->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(u);
  }
  if (value->is_number_float()) {
    double d = value->get<double>();
    if (std::isnan(d)) return 0;
    if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(d));
  }
  if (value->is_string()) return parseSaturating(value->get_ref<const std::string&>());
  return parseSaturating(value->dump());
}

options optionsFrom(const nlohmann::json& stored) {
  options o;
  if (const auto* p = member(stored, "profile")) o.profile = p->is_string() ? p->get<std::string>() : p->dump();
  const auto* fs = member(stored, "finalSwap");
  o.finalSwap = fs != nullptr && fs->is_boolean() && fs->get<bool>();
  o.waitSeconds = storedInteger(member(stored, "waitSeconds"));
  const auto* skip = member(stored, "skipHeadDetection");
  o.keepHeadCheck = skip != nullptr && skip->is_boolean() && !skip->get<bool>();
  o.bedTarget = storedInteger(member(stored, "bedTarget"));
  return o;
}

Result<std::string> change(const options& o) {
  if (o.profile != kElectric && o.profile != kMechanical) return fail("请选择正确的换盘套件");
  if (o.waitSeconds > kMaxWaitSeconds || o.waitSeconds < 0 ||
      (o.bedTarget != 0 && (o.bedTarget < 20 || o.bedTarget > 110)))
    return fail("热床或等待时间不在允许范围内");
  std::string name = "assets/" + o.profile + ".gcode";
  auto text = base::asset(name);
  if (!text) return fail("找不到换盘模板：" + name);
  std::string_view body = base::trimSpace(*text);
  if (!body.starts_with(kBlockStart) || !body.ends_with(kBlockEnd)) return fail("模板边界无效");
  std::string block;
  block.reserve(body.size() + 96);
  if (o.bedTarget > 0) block += "M190 S" + std::to_string(o.bedTarget) + " ; Swapforge bed target\n";
  block += body;
  if (o.waitSeconds > 0) block += "\nG4 P" + std::to_string(o.waitSeconds * 1000) + " ; Swapforge wait after swap";
  block += '\n';
  return block;
}

namespace {

std::string field(const formValues& form, std::string_view key) {
  auto it = form.find(key);
  return it == form.end() ? std::string() : it->second;
}

// The form value parser of every number field: trimmed decimal integer within the bounds.
Result<std::int64_t> formNumber(std::string_view text, std::int64_t low, std::int64_t high) {
  std::string_view t = base::trimSpace(text);
  std::string_view digits = t;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  bool ok = !digits.empty();
  for (char c : digits) ok = ok && c >= '0' && c <= '9';
  std::int64_t v = ok ? parseSaturating(t) : 0;
  if (!ok || v < low || v > high)
    return fail("请输入 " + std::to_string(low) + " 至 " + std::to_string(high) + " 的整数");
  return v;
}

}  // namespace

Result<formOptions> optionsFromForm(const formValues& form) {
  nlohmann::json stored = nlohmann::json::object();
  stored["profile"] = field(form, "profile");
  stored["finalSwap"] = field(form, "final") == "yes";
  stored["skipHeadDetection"] = field(form, "skipHeadDetection") == "yes";
  for (auto [name, key] : {std::pair{"wait", "waitSeconds"}, std::pair{"bed", "bedTarget"}}) {
    std::string v = field(form, name);
    if (v.empty() || v == "0") continue;
    stored[key] = TRY(formNumber(v, 1, kMaxWaitSeconds));
  }
  return formOptions{stored, optionsFrom(stored)};
}

}  // namespace sf::gcode
