/*
 * Turns the settings file into one of three client configurations: a shared base URL, this
 * machine's own service, or no service with an error text. Reading does the checking and returns a
 * usable base, an empty string or an error, so applying has just to choose by that outcome.
 */
#include "account/service_settings.h"

#include "account/client.h"
#include "account/local_service.h"
#include "doc/json.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "platform/paths.h"

namespace sf::account {

namespace {

// A settings file is a few lines; anything much larger is not one.
constexpr std::uint64_t kSettingsLimit = 65'536;

Result<void> writeDefaults(const std::filesystem::path& file) {
  nlohmann::json defaults = {{std::string(kServiceKey), ""}};
  return platform::writeFileAtomic(file, defaults.dump(2) + "\n");
}

}  // namespace

Result<std::string> readServiceSetting(const std::filesystem::path& dataFolder) {
  auto file = dataFolder / platform::toPath(kSettingsFile);
  auto shown = platform::fromPath(file);
  if (!platform::pathExists(file)) {
    if (auto made = writeDefaults(file); !made) return fail("无法创建设置文件 " + shown + "：" + made.error().message);
    return std::string();
  }
  auto text = platform::readFile(file, kSettingsLimit);
  if (!text) return fail("无法读取设置文件 " + shown + "：" + text.error().message);
  auto parsed = doc::parseJson(*text);
  if (!parsed || !parsed->is_object()) return fail("设置文件 " + shown + " 不是有效的 JSON 对象，请改正或删除它");
  std::string base;
  for (const auto& [key, value] : parsed->items()) {
    if (key != kServiceKey) return fail("设置文件 " + shown + " 中有未知的设置项“" + key + "”");
    if (!value.is_string())
      return fail("设置文件 " + shown + " 中的 " + key + " 应是文字（网址，或留空使用本机账号服务）");
    base = value.get<std::string>();
  }
  // An object without the key, such as {}, also gets here with an empty base and means the same as
  // "".
  if (base.empty()) return base;
  auto url = platform::parseHttpUrl(base);
  if (!url) return fail("设置文件 " + shown + " 中的账号服务地址无效：" + base);
  // Sign-in sends passwords and tokens to this address, so plain http passes for a loopback host
  // only.
  if (url->scheme != "https" && !platform::isLoopbackHost(url->host))
    return fail("设置文件 " + shown + " 中的账号服务地址必须以 https:// 开头（本机地址除外）：" + base);
  // A base ending in "/api" becomes "/api/"; one that already has the slash stays as it is.
  if (base.back() != '/') base += '/';
  return base;
}

void applyServiceSetting(const std::filesystem::path& dataFolder) {
  // Read before configure replaces the settings, so that the limit in force carries over.
  auto limit = settings().limit;
  if (!builtInBase().empty()) return configure(std::string(builtInBase()), limit);
  auto base = readServiceSetting(dataFolder);
  if (!base) return configure(clientSettings{{}, limit, {}, base.error().message, {}});
  if (!base->empty()) return configure(*base, limit);
  useLocalService({.program = localServiceProgram(), .folder = dataFolder / platform::toPath(kLocalServiceFolder)});
}

}  // namespace sf::account
