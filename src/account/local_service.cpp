/*
 * Runs the account service as a child process and hands out its address. base() starts a child
 * when none is held, and start() waits until the child has written the port it got to a file. When
 * a child has ended, ended() drops it and gives the reason once, and the following base() starts a
 * new one. One mutex per object is held throughout, so concurrent callers wait for a start in
 * progress instead of launching a second child. useLocalService plugs base and explain into the
 * client's settings.
 */
#include "account/local_service.h"

#include <mutex>
#include <optional>
#include <thread>

#include "account/client.h"
#include "base/numeric.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace sf::account {

namespace {

constexpr std::string_view kPortFile = "port";
constexpr std::string_view kLogFile = "service.log";

// An absent file, unreadable text and a number outside 1 to 65535 all give nullopt, which start()
// takes as not ready yet and tries again.
std::optional<int> readPort(const std::filesystem::path& file) {
  auto text = platform::readFile(file, 64);
  if (!text) return std::nullopt;
  auto port = base::integerIn(*text, 1, 65535);
  if (!port) return std::nullopt;
  return static_cast<int>(*port);
}

// The last line the service wrote before it ended: why it could not start.
std::string lastLine(const std::filesystem::path& log) {
  auto text = platform::readFile(log, 1 << 20);
  if (!text) return {};
  // Line ends at the end go first, otherwise the part after the last newline would be empty:
  // "a\nfailed\n" gives "failed".
  std::string_view s = *text;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  auto nl = s.rfind('\n');
  return std::string(nl == std::string_view::npos ? s : s.substr(nl + 1));
}

std::string endedText(int code, const std::filesystem::path& log) {
  auto text = "本机账号服务已退出（退出代码 " + std::to_string(code) + "）";
  if (auto why = lastLine(log); !why.empty()) text += "：" + why;
  return text;
}

}  // namespace

std::filesystem::path localServiceProgram() {
  auto self = platform::selfPath();
  // += appends to the file name without a separator, so an empty extension leaves the name as it
  // is.
  return self.parent_path() / (platform::toPath("swapforge-account-service") += self.extension());
}

struct localService::impl {
  localServiceOptions o;
  std::mutex mu;
  // Set once the port is known; base is meaningful just while this is set. The members of impl do
  // not lock, so their callers must hold mu.
  std::unique_ptr<platform::child> running;
  std::string base;

  std::filesystem::path file(std::string_view name) const { return o.folder / platform::toPath(name); }

  // Once the service has ended by itself: says so, once; the request after that starts it again. Said
  // rather than mended quietly, so a service that keeps failing does not go unnoticed.
  std::string ended() {
    if (!running) return {};
    auto code = running->exitCode();
    if (!code) return {};
    // Dropped before the text is returned: this is what makes the message appear once and the next
    // base() start again.
    running.reset();
    return endedText(*code, file(kLogFile)) + "，下次操作时将重新启动";
  }

  Result<std::string> start() {
    if (!platform::pathExists(o.program))
      return fail("找不到本机账号服务程序 " + platform::fromPath(o.program) + "，请重新安装栎舟");
    TRY(platform::makeDirs(o.folder));
    // A port file left by an earlier run must be gone before the child starts, or the loop below
    // would read the old port and hand out a dead address.
    auto portFile = file(kPortFile);
    (void)platform::removeFile(portFile);
    // Port 0 lets the system choose a free port, which is why the port file is needed. The child
    // is also told this process's id as its parent.
    std::vector<std::string> args = {"serve",
                                     "--listen",
                                     "127.0.0.1:0",
                                     "--data",
                                     platform::fromPath(o.folder),
                                     "--port-file",
                                     platform::fromPath(portFile),
                                     "--log",
                                     platform::fromPath(file(kLogFile)),
                                     "--parent",
                                     std::to_string(platform::processId())};
    args.insert(args.end(), o.extraArgs.begin(), o.extraArgs.end());
    auto c = platform::child::start(o.program, args);
    if (!c) return fail("本机账号服务无法启动：" + c.error().message);
    auto deadline = std::chrono::steady_clock::now() + o.startLimit;
    for (;;) {
      if (auto port = readPort(portFile)) {
        running = std::move(*c);
        base = "http://127.0.0.1:" + std::to_string(*port) + "/";
        return base;
      }
      // A child that ends before giving a port fails the start at once, without waiting for the
      // deadline. running stays empty, so the next base() makes a fresh attempt.
      if (auto code = (*c)->exitCode()) return fail(endedText(*code, file(kLogFile)));
      if (std::chrono::steady_clock::now() > deadline) {
        (*c)->stop();
        return fail("本机账号服务没有在 " + std::to_string(o.startLimit.count() / 1000) + " 秒内启动");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
};

localService::localService(localServiceOptions options) : p_(std::make_unique<impl>()) {
  p_->o = std::move(options);
}

localService::~localService() {
  stop();
}

Result<std::string> localService::base() {
  std::lock_guard lock(p_->mu);
  if (!p_->running) return p_->start();
  if (auto ended = p_->ended(); !ended.empty()) return fail(ended);
  return p_->base;
}

// The mutex stays locked during the wait, so other callers can be held up for about a second (50
// rounds of 20 ms).
std::string localService::explain() {
  std::lock_guard lock(p_->mu);
  // A connection is refused as soon as the process starts going down, a moment before it has ended and
  // its exit code can be read: wait that moment, so the end is reported rather than a bare refusal.
  for (int i = 0; i < 50 && p_->running && !p_->running->exitCode(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return p_->ended();
}

void localService::stop() {
  std::lock_guard lock(p_->mu);
  if (p_->running) p_->running->stop();
  p_->running.reset();
}

namespace {

std::mutex sharedMu;
// Kept for stopLocalService; the client's settings hold their own references through the lambdas,
// so the object outlives this pointer while they are in use.
std::shared_ptr<localService> shared;

}  // namespace

void useLocalService(localServiceOptions options) {
  auto s = std::make_shared<localService>(std::move(options));
  {
    std::lock_guard lock(sharedMu);
    shared = s;
  }
  // The base is left empty because call fills it in from source; the time limit already configured
  // is kept.
  configure(clientSettings{{}, settings().limit, [s] { return s->base(); }, {}, [s] { return s->explain(); }});
}

void stopLocalService() {
  std::shared_ptr<localService> s;
  {
    std::lock_guard lock(sharedMu);
    // Taken out under the lock but stopped after it, so sharedMu is not held while the child ends.
    // A second call finds nothing to stop.
    s = std::move(shared);
  }
  if (s) s->stop();
}

}  // namespace sf::account
