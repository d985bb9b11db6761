/*
 * Builds the G-code block for a plate change from a named template and a set of options. Options
 * come from stored JSON or from a submitted form; the form is first turned into the stored shape,
 * so both go through optionsFrom(). Ranges are enforced in change(), not while reading.
 */
#include "gcode/change.h"

#include "base/assets.h"
#include "base/numeric.h"
#include "base/utf8.h"
#include "doc/values.h"
#include "gcode/scanner.h"

namespace sf::gcode {
namespace {

constexpr std::string_view kBlockStart = ";start change plate";
constexpr std::string_view kBlockEnd = ";end change plate";

}  // namespace

options optionsFrom(const nlohmann::json& stored) {
  options o;
  // An absent profile keeps the default of `options`, whereas one stored as null becomes "" and is
  // refused by change().
  if (stored.is_object() && stored.contains("profile")) o.profile = doc::str(stored["profile"]);
  o.finalSwap = doc::at(stored, "finalSwap") == true;
  o.waitSeconds = doc::num(doc::at(stored, "waitSeconds"));
  // Only a stored boolean false turns this on; an absent key, or the text "false", leaves it off.
  o.keepHeadCheck = doc::at(stored, "skipHeadDetection") == false;
  o.bedTarget = doc::num(doc::at(stored, "bedTarget"));
  return o;
}

namespace {

std::function<std::optional<std::string>(std::string_view)>& templateSource() {
  static std::function<std::optional<std::string>(std::string_view)> source;
  return source;
}

}  // namespace

void setTemplateSource(std::function<std::optional<std::string>(std::string_view name)> source) {
  templateSource() = std::move(source);
}

Result<std::string> change(const options& o) {
  // Checked before the asset name is built, so only two template names can be requested.
  if (o.profile != kElectric && o.profile != kMechanical) return fail("请选择正确的换盘套件");
  // A bed target of 0 means none; otherwise 20 to 110 is accepted. Bounding the wait here also
  // keeps the multiplication by 1000 below in check.
  if (o.waitSeconds > kMaxWaitSeconds || o.waitSeconds < 0 ||
      (o.bedTarget != 0 && (o.bedTarget < 20 || o.bedTarget > 110)))
    return fail("热床或等待时间不在允许范围内");
  std::string name = "assets/" + o.profile + ".gcode";
  std::optional<std::string> text;
  // A source that is set replaces the embedded assets entirely: if it returns nothing, there is no
  // fallback to them.
  if (templateSource()) {
    text = templateSource()(name);
  } else if (auto embedded = base::asset(name)) {
    text = std::string(*embedded);
  }
  if (!text) return fail("找不到换盘模板：" + name);
  std::string_view body = base::trimSpace(*text);
  if (!body.starts_with(kBlockStart) || !body.ends_with(kBlockEnd)) return fail("模板边界无效");
  std::string block;
  block.reserve(body.size() + 96);
  if (o.bedTarget > 0) block += "M190 S" + std::to_string(o.bedTarget) + " ; Swapforge bed target\n";
  block += body;
  // G4 P takes milliseconds, so 5 seconds becomes "G4 P5000". This line follows the end marker and
  // the bed line precedes the start marker, leaving the template between them unchanged.
  if (o.waitSeconds > 0) block += "\nG4 P" + std::to_string(o.waitSeconds * 1000) + " ; Swapforge wait after swap";
  block += '\n';
  return block;
}

namespace {

std::string field(const formValues& form, std::string_view key) {
  auto it = form.find(key);
  return it == form.end() ? std::string() : it->second;
}

}  // namespace

Result<formOptions> optionsFromForm(const formValues& form) {
  nlohmann::json stored = nlohmann::json::object();
  stored["profile"] = field(form, "profile");
  stored["finalSwap"] = field(form, "final") == "yes";
  // Always written as a boolean, so a form without this field stores false and keeps the head
  // check, unlike a stored document that lacks the key.
  stored["skipHeadDetection"] = field(form, "skipHeadDetection") == "yes";
  for (auto [name, key] : {std::pair{"wait", "waitSeconds"}, std::pair{"bed", "bedTarget"}}) {
    std::string v = field(form, name);
    // Blank and "0" leave the key out, which optionsFrom() reads back as 0, meaning no wait or no
    // bed target.
    if (v.empty() || v == "0") continue;
    stored[key] = TRY(base::integerIn(v, 1, kMaxWaitSeconds));
  }
  return formOptions{stored, optionsFrom(stored)};
}

}  // namespace sf::gcode
