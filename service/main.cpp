// swapforge-account-service: the local account service the workbench signs in to, and its admin commands.
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "service/accounts.h"
#include "service/monitor.h"
#include "service/server.h"

namespace {

using namespace sf::service;

// Printed by usage() when parse or a command rejects its arguments. A new command or option has to
// be added here as well as in parse and main, since nothing ties the three together.
const char* const kUsage =
    "用法：\n"
    "  swapforge-account-service serve [--listen 127.0.0.1:8790] [--data DIR] [--tls-cert F --tls-key F]\n"
    "                                  [--session-days N] [--sim-speed N] [--port-file F] [--log F]\n"
    "                                  [--parent PID] [--printer-ca F] [--printer-check-seconds N]\n"
    "  swapforge-account-service add-user [--data DIR] NAME\n"
    "  swapforge-account-service list-users [--data DIR]\n"
    "  swapforge-account-service delete-user [--data DIR] NAME\n"
    "  swapforge-account-service bind-bambu [--data DIR] USER PHONE\n"
    "  swapforge-account-service add-printer [--data DIR] USER --name NAME --model CODE [--serial S]\n"
    "                                        [--job-minutes N]\n"
    "  swapforge-account-service list-printers [--data DIR] [USER]\n"
    "  swapforge-account-service add-lan-printer [--data DIR] [--printer-ca F] USER --name NAME --address IP\n"
    "                                            --serial S\n"
    "  swapforge-account-service remove-printer [--data DIR] SERIAL\n"
    "  swapforge-account-service start-print [--data DIR] SERIAL FILE [--plate N] [--progress PERCENT]\n"
    "                                        [--plates N] [--change-seconds S]\n"
    "  swapforge-account-service fail-printer [--data DIR] SERIAL\n"
    "  swapforge-account-service offline-printer [--data DIR] SERIAL\n"
    "  swapforge-account-service online-printer [--data DIR] SERIAL\n"
    "密码从标准输入读取（非终端时）；否则生成一个并只显示这一次。局域网访问码从标准输入读取。\n"
    "拓竹验证码不发短信，而是追加到数据目录中只有本人可读的 bambu-sms-outbox.txt。\n"
    "--sim-speed N 让模拟打印机的时钟快 N 倍（保存在数据目录中，管理命令沿用）。\n"
    "--hash-cost minimal 只供测试使用，降低密码散列强度。\n"
    "--port-file F 在开始服务后把实际监听的端口写入 F（--listen 端口为 0 时由系统选择）。\n"
    "--log F 把输出写入 F（每次启动时清空）；--parent PID 在该进程结束时停止服务。\n"
    "--printer-ca F 局域网打印机的证书须由 F 中的证书颁发机构签发（默认是拓竹的证书颁发机构）。\n"
    "--printer-check-seconds N 添加局域网打印机时等待其回应的秒数（默认 10）。\n";

// The parsed command line, shared by every command. An empty string means the option was not
// given; each command checks the ones it requires itself, because parse does not know which option
// belongs to which command.
struct args {
  std::string command;
  std::string listen = "127.0.0.1:8790";
  std::string data;
  std::string tlsCert, tlsKey;
  std::string portFile, logFile;
  std::string printerCA, address;
  long checkSeconds = 10;
  // 0 means no process to watch; parse accepts only positive numbers.
  long parent = 0;
  // The arguments that are not options, in the order given; each command checks how many there are
  // before it indexes them.
  std::vector<std::string> names;
  std::string printerName, model, serial, plate;
  long jobMinutes = sf::service::kDefaultJobMinutes;
  long progress = 0;
  long plates = 1, changeSeconds = 0;
  // Empty when the option is missing, which is different from a speed of 1: the speed saved in the
  // data folder then stays in force.
  std::optional<double> simSpeed;
  long sessionDays = 30;
  hashCost cost = hashCost::interactive;
};

// Exit status 2 marks a wrong command line; a command that was understood but failed returns 1.
int usage() {
  std::cerr << kUsage;
  return 2;
}

std::filesystem::path defaultData() {
#ifdef _WIN32
  // The folder the workbench's own service uses, so both see the same accounts.
  if (auto local = sf::platform::cacheFolder()) return *local / "Orvane" / "Swapforge" / "account-service";
#else
  // A variable that is set but empty counts as unset. With XDG_DATA_HOME=/srv/d the folder is
  // /srv/d/swapforge-account-service; without it, HOME gives
  // ~/.local/share/swapforge-account-service.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
    return sf::platform::toPath(x) / "swapforge-account-service";
  if (const char* h = std::getenv("HOME"); h && *h)
    return sf::platform::toPath(h) / ".local" / "share" / "swapforge-account-service";
#endif
  // The last resort is a relative path, so the data then depends on the folder the program was
  // started in.
  return "swapforge-account-service";
}

// Fills `a` from the arguments and returns false on the first one it cannot accept; main then
// shows the usage text. It checks form and range only. A repeated option overwrites the earlier
// value, while plain names pile up.
bool parse(int argc, char** argv, args& a) {
  if (argc < 2) return false;
  a.command = argv[1];
  // Index 0 is the program and 1 the command, so options and names start at 2 and may be mixed
  // freely.
  for (int i = 2; i < argc; ++i) {
    std::string s = argv[i];
    // Takes the argument after the option and moves `i` past it, so the loop does not read the
    // value again as a name. It fails when the option is the last argument.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (s == "--listen") {
      if (!value(a.listen)) return false;
    } else if (s == "--data") {
      if (!value(a.data)) return false;
    } else if (s == "--port-file") {
      if (!value(a.portFile)) return false;
    } else if (s == "--log") {
      if (!value(a.logFile)) return false;
    } else if (s == "--parent") {
      if (!value(v)) return false;
      char* end = nullptr;
      a.parent = std::strtol(v.c_str(), &end, 10);
      // `end` must have reached the end of the text, so "12x" is refused instead of being read as
      // 12.
      if (*end != '\0' || a.parent <= 0) return false;
    } else if (s == "--tls-cert") {
      if (!value(a.tlsCert)) return false;
    } else if (s == "--tls-key") {
      if (!value(a.tlsKey)) return false;
    } else if (s == "--session-days") {
      if (!value(v)) return false;
      a.sessionDays = std::strtol(v.c_str(), nullptr, 10);
      if (a.sessionDays < 1 || a.sessionDays > 3650) return false;
    } else if (s == "--name") {
      if (!value(a.printerName)) return false;
    } else if (s == "--model") {
      if (!value(a.model)) return false;
    } else if (s == "--serial") {
      if (!value(a.serial)) return false;
    } else if (s == "--plate") {
      if (!value(a.plate)) return false;
    } else if (s == "--job-minutes") {
      if (!value(v)) return false;
      char* end = nullptr;
      a.jobMinutes = std::strtol(v.c_str(), &end, 10);
      if (*end != '\0' || a.jobMinutes < 1) return false;
    } else if (s == "--progress") {
      if (!value(v)) return false;
      char* end = nullptr;
      a.progress = std::strtol(v.c_str(), &end, 10);
      // 99 is the highest start value, so a job cannot be started already complete.
      if (*end != '\0' || a.progress < 0 || a.progress > 99) return false;
    } else if (s == "--plates" || s == "--change-seconds") {
      if (!value(v)) return false;
      char* end = nullptr;
      long n = std::strtol(v.c_str(), &end, 10);
      // The two options share this branch but not their limits: 1 to 999 for --plates, 0 to 3600
      // for --change-seconds. A 0 is therefore refused for the first and accepted for the second.
      if (*end != '\0' || n < (s == "--plates" ? 1 : 0) || n > (s == "--plates" ? 999 : 3600)) return false;
      (s == "--plates" ? a.plates : a.changeSeconds) = n;
    } else if (s == "--sim-speed") {
      if (!value(v)) return false;
      char* end = nullptr;
      double speed = std::strtod(v.c_str(), &end);
      // Written as !(speed > 0) so that "nan", which strtod reads, is refused too: every
      // comparison with it is false. "inf" falls to the upper limit.
      if (*end != '\0' || !(speed > 0) || speed > 1e6) return false;
      a.simSpeed = speed;
    } else if (s == "--address") {
      if (!value(a.address)) return false;
    } else if (s == "--printer-ca") {
      if (!value(a.printerCA)) return false;
    } else if (s == "--printer-check-seconds") {
      if (!value(v)) return false;
      char* end = nullptr;
      a.checkSeconds = std::strtol(v.c_str(), &end, 10);
      if (*end != '\0' || a.checkSeconds < 1 || a.checkSeconds > 120) return false;
    } else if (s == "--hash-cost") {
      if (!value(v) || (v != "minimal" && v != "interactive")) return false;
      a.cost = v == "minimal" ? hashCost::minimal : hashCost::interactive;
    } else if (s.starts_with("--")) {
      // A mistyped option ends the parse here; otherwise it would be taken for a user name or a
      // serial.
      return false;
    } else {
      a.names.push_back(s);
    }
  }
  return true;
}

// "host:port" or "[v6]:port".
bool splitListen(const std::string& listen, serverOptions& o) {
  // The last colon separates the port, because an IPv6 address has colons of its own. "[::1]:8790"
  // splits into "[::1]" and "8790", and the brackets are then removed to leave "::1".
  auto colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  auto host = listen.substr(0, colon);
  if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  char* end = nullptr;
  long port = std::strtol(listen.c_str() + colon + 1, &end, 10);
  // Port 0 is allowed and leaves the choice to the system; serve reports the real port through
  // boundPort().
  if (*end != '\0' || port < 0 || port > 65535) return false;
  o.host = host;
  o.port = static_cast<int>(port);
  return true;
}

// openStore and openMonitor both get their folder here, so accounts and printers of one run always
// come from the same place.
std::filesystem::path dataDir(const args& a) {
  return a.data.empty() ? defaultData() : sf::platform::toPath(a.data);
}

// Prints the reason itself and returns null, so callers need only return 1.
std::unique_ptr<accounts> openStore(const args& a) {
  accountOptions o;
  o.cost = a.cost;
  // The life is counted in hours: the default of 30 days gives 720.
  o.sessionLife = std::chrono::hours(24 * a.sessionDays);
  auto s = accounts::open(dataDir(a), o);
  if (!s) {
    std::cerr << s.error().message << "\n";
    return nullptr;
  }
  return std::move(*s);
}

// After openStore, which creates the users the printers belong to.
std::unique_ptr<monitor> openMonitor(const args& a, std::optional<double> speed = std::nullopt, lanOptions lan = {}) {
  // Only serve passes on a speed. The admin commands leave it empty and so follow the speed saved
  // in the data folder.
  auto m = monitor::open(dataDir(a), {.now = {}, .simSpeed = speed, .lan = std::move(lan)});
  if (!m) {
    std::cerr << m.error().message << "\n";
    return nullptr;
  }
  return std::move(*m);
}

#ifdef _WIN32
// Ctrl+C, Ctrl+Break and closing the console window stop the server. The handler runs on a thread of its
// own; the lock keeps the server alive until a stop it started has finished.
std::mutex stopLock;
// Guarded by stopLock, and null whenever there is no running server for the handler to stop.
server* stopping = nullptr;

// TRUE tells Windows the event was handled, so its default handler, which would end the process at
// once, does not run.
BOOL WINAPI onConsoleEvent(DWORD) {
  std::lock_guard lock(stopLock);
  if (stopping) stopping->stop();
  return TRUE;
}
#endif

int failed(const sf::Error& e) {
  std::cerr << e.message << "\n";
  return 1;
}

// Output to a file instead of the console (a service started by the workbench has none).
bool redirectOutput(const std::string& file) {
#ifdef _WIN32
  // The wide-character open is needed for file names outside the ANSI code page. The second open
  // uses "a" because "w" would empty the file again.
  auto path = sf::platform::toPath(file);
  if (!_wfreopen(path.c_str(), L"w", stdout)) return false;
  return _wfreopen(path.c_str(), L"a", stderr) != nullptr;
#else
  if (!std::freopen(file.c_str(), "w", stdout)) return false;
  // stderr becomes a copy of stdout's descriptor, so both share one file position and do not
  // overwrite each other.
  return dup2(fileno(stdout), STDERR_FILENO) >= 0;
#endif
}

// Stops the server when the process that started it has gone, however it went.
class parentWatch {
 public:
  // Keeps a reference to `srv`, so the server must outlive this object. With no parent given, no
  // thread is started and the destructor has nothing to join.
  parentWatch(long parent, server& srv) {
    if (parent <= 0) return;
#ifdef _WIN32
    // SYNCHRONIZE is the right needed to wait on a process. The open handle keeps referring to
    // this very process, even if its number is given to another one later.
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(parent));
    if (!h) {
      srv.stop();  // already gone
      return;
    }
    thread_ = std::thread([this, h, &srv] {
      while (!done_) {
        // The wait ends after 200 ms at the latest, so that the loop can notice done_ when the
        // server stops for another reason.
        if (WaitForSingleObject(h, 200) == WAIT_OBJECT_0) {
          srv.stop();
          break;
        }
      }
      CloseHandle(h);
    });
#else
    thread_ = std::thread([this, parent, &srv] {
      // A child whose parent ended is handed to another parent.
      while (!done_) {
        // This works only for the direct parent: with the PID of some other process the first
        // comparison already differs and the server is stopped at once.
        if (getppid() != static_cast<pid_t>(parent)) {
          srv.stop();
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
#endif
  }
  ~parentWatch() {
    // The flag has to be set before the join, or the join would wait for the parent to end. The
    // thread sees it within about 200 ms.
    done_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// The settings of the printers on the shop's network: the CA file a shop names, and the time limits.
std::optional<lanOptions> lanFrom(const args& a) {
  lanOptions lan;
  if (!a.printerCA.empty()) {
    auto pem = sf::platform::readFile(sf::platform::toPath(a.printerCA), 1 << 20);
    // A quick look for PEM text: a certificate in binary DER form is refused here with a clear
    // message instead of failing later in a connection.
    if (!pem || pem->find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
      std::cerr << "无法读取打印机证书颁发机构文件 " << a.printerCA << "\n";
      return std::nullopt;
    }
    lan.caPem = std::move(*pem);
  }
  // An empty optional means the CA file was unusable. A missing --printer-ca is no error: caPem
  // just stays as lanOptions sets it.
  lan.checkLimit = std::chrono::seconds(a.checkSeconds);
  return lan;
}

// Runs the service until a signal, a console event, the end of the parent or an error of its own
// stops it. The order of the locals matters: each later one uses earlier ones, and they are
// destroyed in reverse.
int serve(const args& a) {
  serverOptions o;
  if (!splitListen(a.listen, o)) return usage();
  o.tlsCert = sf::platform::toPath(a.tlsCert);
  o.tlsKey = sf::platform::toPath(a.tlsKey);
  if (a.tlsCert.empty()) o.tlsCert.clear();
  if (a.tlsKey.empty()) o.tlsKey.clear();
#ifndef _WIN32
  // Every thread inherits the blocked signals; one thread waits for them and stops the server.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  // Must come before anything that may start a thread, because a thread with these signals
  // unblocked could take one and end the process. A signal that arrives during start-up stays
  // pending until the waiter below collects it.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // A reader of the request log that went away must not end the service.
  signal(SIGPIPE, SIG_IGN);
#endif

  // Done before the store is opened, so that errors from there on reach the log file.
  if (!a.logFile.empty() && !redirectOutput(a.logFile)) {
    std::cerr << "无法写入 " << a.logFile << "\n";
    return 1;
  }
  auto store = openStore(a);
  if (!store) return 1;
  auto lan = lanFrom(a);
  if (!lan) return 1;
  auto printers = openMonitor(a, a.simSpeed, std::move(*lan));
  if (!printers) return 1;
  if (auto linked = printers->lan().connectAll(); !linked) return failed(linked.error());

  // Declared before the server because the log callback refers to it. The lock keeps lines whole
  // when several threads log, and std::endl flushes each line so that a reader sees it at once.
  std::mutex logLock;
  o.log = [&](const std::string& line) {
    std::lock_guard lock(logLock);
    std::cout << line << std::endl;
  };
  // The server gets the store by reference and the monitor as a plain pointer; both are owned
  // above and so outlive it.
  auto srv = server::bind(*store, o, printers.get());
  if (!srv) {
    std::cerr << srv.error().message << "\n";
    return 1;
  }
  bool tls = !o.tlsCert.empty();
  // An IPv6 address needs its brackets back in a URL: "::1" is shown as "[::1]".
  std::string shownHost = o.host.find(':') != std::string::npos ? "[" + o.host + "]" : o.host;
  std::cout << "栎舟账号服务已启动：" << (tls ? "https://" : "http://") << shownHost << ":" << (*srv)->boundPort()
            << "/" << std::endl;
  if (printers->speed() != 1) std::cout << "模拟打印机时钟：" << printers->speed() << " 倍速" << std::endl;
  // The workbench that started this service on a port of the system's choosing learns it from here; the
  // file appears whole or not at all.
  if (!a.portFile.empty()) {
    // Written only after the bind, so the port is already held when a reader finds the file.
    auto wrote =
        sf::platform::writeFileAtomic(sf::platform::toPath(a.portFile), std::to_string((*srv)->boundPort()) + "\n");
    if (!wrote) {
      std::cerr << wrote.error().message << "\n";
      return 1;
    }
  }

  // Declared after the server and so destroyed before it: the watching thread is joined while
  // `srv` still exists.
  parentWatch watch(a.parent, **srv);
#ifdef _WIN32
  {
    // The pointer is set before the handler is installed, so the first event already finds a
    // server to stop.
    std::lock_guard lock(stopLock);
    stopping = srv->get();
  }
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
  auto ran = (*srv)->run();
  (*srv)->stop();
  {
    // Taking the lock waits for a handler that is still inside stop(). Later events find null and
    // leave the server, which is about to be destroyed, alone.
    std::lock_guard lock(stopLock);
    stopping = nullptr;
  }
#else
  std::thread waiter([&] {
    int sig = 0;
    // sigwait needs the signals blocked in its own thread; the waiter inherited that mask from
    // this one.
    sigwait(&stopSignals, &sig);
    (*srv)->stop();
  });
  auto ran = (*srv)->run();
  (*srv)->stop();
  // Without this the join would hang, as the waiter would stay in sigwait. If it has already taken
  // a signal, the extra SIGTERM is still blocked and merely stays pending, so it does not end the
  // process.
  pthread_kill(waiter.native_handle(), SIGTERM);  // wakes the waiter when the server ended on its own
  waiter.join();
#endif
  if (!ran) {
    std::cerr << ran.error().message << "\n";
    return 1;
  }
  std::cout << "栎舟账号服务已停止" << std::endl;
  return 0;
}

// The password is settled before the store is opened, so a run with empty input leaves the data
// folder untouched.
int addUser(const args& a) {
  if (a.names.size() != 1) return usage();
  std::string password;
  bool generated = false;
#ifdef _WIN32
  bool terminal = _isatty(_fileno(stdin));
#else
  bool terminal = isatty(STDIN_FILENO);
#endif
  if (!terminal) {
    std::getline(std::cin, password);
    // A line piped with Windows line ends keeps its '\r' after getline; it would otherwise become
    // part of the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
      std::cerr << "标准输入没有密码\n";
      return 1;
    }
  } else {
    password = newPassword();
    generated = true;
  }
  auto store = openStore(a);
  if (!store) return 1;
  auto code = store->addUser(a.names[0], password);
  if (!code) {
    std::cerr << code.error().message << "\n";
    return 1;
  }
  std::cout << "已创建用户：" << a.names[0] << "\n";
  // Only a generated password is shown; one read from the input is never echoed. The recovery code
  // is printed in both cases.
  if (generated) std::cout << "密码（只显示这一次）：" << password << "\n";
  std::cout << "恢复码（只显示这一次）：" << *code << std::endl;
  return 0;
}

int listUsers(const args& a) {
  if (!a.names.empty()) return usage();
  auto store = openStore(a);
  if (!store) return 1;
  auto users = store->listUsers();
  if (!users) {
    std::cerr << users.error().message << "\n";
    return 1;
  }
  // One user per line, the name and the session count separated by a tab, so that scripts can
  // split it.
  for (const auto& u : *users) std::cout << u.name << "\t" << u.sessions << "\n";
  return 0;
}

int deleteUser(const args& a) {
  if (a.names.size() != 1) return usage();
  auto store = openStore(a);
  if (!store) return 1;
  auto done = store->deleteUser(a.names[0]);
  if (!done) {
    std::cerr << done.error().message << "\n";
    return 1;
  }
  std::cout << "已删除用户：" << a.names[0] << std::endl;
  return 0;
}

int bindBambu(const args& a) {
  if (a.names.size() != 2) return usage();
  auto store = openStore(a);
  if (!store) return 1;
  auto m = openMonitor(a);
  if (!m) return 1;
  // The monitor works with user ids, so the name is looked up first; an unknown user ends the
  // command here.
  auto user = m->userId(a.names[0]);
  if (!user) return failed(user.error());
  if (auto done = m->bambu().bindDirectly(*user, a.names[1]); !done) return failed(done.error());
  // The number is printed masked, so the full one does not stay in terminal output.
  std::cout << "已为 " << a.names[0] << " 绑定拓竹账号 " << maskPhone(a.names[1]) << std::endl;
  return 0;
}

int addPrinter(const args& a) {
  if (a.names.size() != 1 || a.printerName.empty() || a.model.empty()) return usage();
  auto store = openStore(a);
  if (!store) return 1;
  auto m = openMonitor(a);
  if (!m) return 1;
  auto user = m->userId(a.names[0]);
  if (!user) return failed(user.error());
  // --serial is optional, so the serial printed below is the one add() returns, not the one from
  // the command line.
  auto serial = m->printers().add(*user, {a.printerName, a.model, a.serial, a.jobMinutes});
  if (!serial) return failed(serial.error());
  std::cout << "已添加打印机：" << a.printerName << "\t" << *serial << std::endl;
  return 0;
}

int addLanPrinter(const args& a) {
  if (a.names.size() != 1 || a.printerName.empty() || a.address.empty() || a.serial.empty()) return usage();
  std::string code;
  // The access code comes from the standard input because an argument would be visible in the
  // process list.
  std::getline(std::cin, code);
  if (!code.empty() && code.back() == '\r') code.pop_back();
  // Checked before the store is opened, so an unreadable CA file stops the command before any data
  // is touched.
  auto lan = lanFrom(a);
  if (!lan) return 1;
  auto store = openStore(a);
  if (!store) return 1;
  auto m = openMonitor(a, std::nullopt, std::move(*lan));
  if (!m) return 1;
  auto user = m->userId(a.names[0]);
  if (!user) return failed(user.error());
  auto key = m->lan().add(*user, {a.printerName, a.address, a.serial, code});
  if (!key) return failed(key.error());
  std::cout << "已添加局域网打印机：" << a.printerName << "\t" << *key << std::endl;
  return 0;
}

int listPrinters(const args& a) {
  if (a.names.size() > 1) return usage();
  auto store = openStore(a);
  if (!store) return 1;
  auto m = openMonitor(a);
  if (!m) return 1;
  // Stays empty when no USER is given, so list() gets no owner to narrow by; the owner column then
  // tells the lines apart.
  std::optional<std::int64_t> user;
  if (!a.names.empty()) {
    auto id = m->userId(a.names[0]);
    if (!id) return failed(id.error());
    user = *id;
  }
  auto lines = m->printers().list(user);
  if (!lines) return failed(lines.error());
  for (const auto& p : *lines)
    std::cout << p.serial << "\t" << p.owner << "\t" << p.name << "\t" << p.model << "\t" << p.state << "\t"
              << p.progress << "%\t" << p.remaining << " 分钟\t" << p.fileName << "\n";
  return 0;
}

// The commands on one printer by its serial.
int onePrinter(const args& a) {
  bool start = a.command == "start-print";
  // start-print takes SERIAL and FILE, the other commands only SERIAL.
  if (a.names.size() != (start ? 2u : 1u)) return usage();
  auto store = openStore(a);
  if (!store) return 1;
  auto m = openMonitor(a);
  if (!m) return 1;
  const auto& serial = a.names[0];
  auto& f = m->printers();
  sf::Result<void> done;
  std::string told;
  if (start) {
    // parse has limited progress to 0 to 99, so the cast to int loses nothing.
    done = f.start(serial, a.names[1], a.plate, static_cast<int>(a.progress), a.plates, a.changeSeconds);
    told = "已开始打印：";
  } else if (a.command == "remove-printer") {
    done = f.remove(serial);
    told = "已移除打印机：";
  } else if (a.command == "fail-printer") {
    done = f.failJob(serial);
    told = "已让打印任务失败：";
  } else {
    // Only offline-printer and online-printer should get here. A command added to the list in main
    // without a branch of its own would be treated as online-printer.
    bool offline = a.command == "offline-printer";
    done = f.setOffline(serial, offline);
    told = offline ? "打印机已离线：" : "打印机已上线：";
  }
  if (!done) return failed(done.error());
  std::cout << told << serial << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  // What it prints is UTF-8; a console shows it as such only when told.
  SetConsoleOutputCP(CP_UTF8);
#endif
  // The arguments as UTF-8 (on Windows argv is in the ANSI code page).
  auto utf8 = sf::platform::utf8Args(argc, argv);
  // These pointers lead into the strings of `utf8`, which must stay unchanged until parse has
  // copied what it needs into `a`. The closing null keeps the form of a normal argv.
  std::vector<char*> utf8Argv;
  for (auto& s : utf8) utf8Argv.push_back(s.data());
  utf8Argv.push_back(nullptr);
  args a;
  if (!parse(argc, utf8Argv.data(), a)) return usage();
  // serve takes no names; with one it matches nothing below and ends in the usage text.
  if (a.command == "serve" && a.names.empty()) return serve(a);
  if (a.command == "add-user") return addUser(a);
  if (a.command == "list-users") return listUsers(a);
  if (a.command == "delete-user") return deleteUser(a);
  if (a.command == "bind-bambu") return bindBambu(a);
  if (a.command == "add-printer") return addPrinter(a);
  if (a.command == "list-printers") return listPrinters(a);
  if (a.command == "add-lan-printer") return addLanPrinter(a);
  if (a.command == "remove-printer" || a.command == "start-print" || a.command == "fail-printer" ||
      a.command == "offline-printer" || a.command == "online-printer")
    return onePrinter(a);
  return usage();
}
