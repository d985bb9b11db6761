/*
 * Runs the start-up steps in a fixed order through the hooks, so that each step can rely on the
 * ones before it. A failing step alerts the user and ends with exit code 1.
 */
#include "app/startup.h"

#include "account/local_service.h"
#include "account/service_settings.h"

#include "platform/files.h"
#include "platform/ids.h"
#include "platform/instance.h"
#include "platform/paths.h"

namespace sf::app {

std::filesystem::path dataFolderIn(const std::filesystem::path& cache) {
  return cache / platform::toPath("Orvane") / platform::toPath("Swapforge");
}

int start(const startupHooks& hooks) {
  if (auto r = hooks.loadScreens(); !r) {
    hooks.alert(r.error().message);
    return 1;
  }
  auto cache = hooks.cacheFolder();
  if (!cache) {
    hooks.alert(cache.error().message);
    return 1;
  }
  auto data = dataFolderIn(*cache);
  // Comes before the single-instance check, which is given this folder.
  if (auto r = platform::makeDirs(data); !r) {
    hooks.alert(r.error().message);
    return 1;
  }
  auto first = platform::single(data);
  if (!first) {
    hooks.alert(first.error().message);
    return 1;
  }
  // Another running instance is no failure: its window is brought forward, or the user is told,
  // and the exit code is 0.
  if (!*first) {
    if (hooks.focusExisting()) return 0;
    hooks.alert("另一个栎舟工作台已在运行。若正在使用旧版，请在旧版页面点“退出客户端”，再打开新版。");
    return 0;
  }
  account::applyServiceSetting(data);
  auto a = makeApp(data);
  auto ran = hooks.runDesktop(*a);
  // Nothing of ours is left running once the window has gone.
  account::stopLocalService();
  // Looked at only after the local service is stopped, so a window that failed to open does not
  // leave it running.
  if (!ran) {
    hooks.alert("无法打开工作台窗口：" + ran.error().message);
    return 1;
  }
  return 0;
}

}  // namespace sf::app
