// The service program itself: its admin commands and a served session, with everything it prints kept in
// one log file, which must never show a password, token, phone number or code.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <regex>
#include <thread>

#include "account/client.h"
#include "platform/paths.h"
#include "service/bambu.h"
#include "support/temp.h"
#ifdef _WIN32
#include "platform/win32/winutil.h"
#endif

#ifndef _WIN32
// POSIX leaves the declaration of this variable to the program. spawn() passes it on, so the child
// runs with the environment of this test.
extern char** environ;
#endif

namespace sf::service {
namespace {

using json = nlohmann::json;

#ifdef _WIN32
using pid_t = HANDLE;
#endif

// Commands run through one object share its data directory, so an account or printer added by one
// command is there for the next and for the served session. Their output piles up in one log in
// the order they ran. A pid from spawn() has to go through finish() once, which waits for the
// process and releases it.
struct program {
  test::tempDir dir;
  std::filesystem::path data = dir / "data";
  std::filesystem::path log = dir / "log.txt";

  // Starts the service program with standard input from `input` and both outputs appended to the log.
  pid_t spawn(std::vector<std::string> args, const std::string& input = "") {
    // Standard input is a file, so the child meets end of file after the text instead of waiting
    // for someone to type.
    auto in = dir / "stdin.txt";
    test::writeAll(in, input);
#ifdef _WIN32
    // TRUE makes both handles inheritable. Together with the TRUE passed to CreateProcessW, this
    // is what lets the child use them as its standard streams.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // output() reads the log while the served program still has it open, which Windows refuses
    // unless the open handles share access.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE i = CreateFileW(in.c_str(), GENERIC_READ, share, &sa, OPEN_EXISTING, 0, nullptr);
    // Append access without general write access puts each write at the end of the file, so a
    // later run adds to what earlier runs printed.
    HANDLE o = CreateFileW(log.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, share, &sa, OPEN_ALWAYS, 0, nullptr);
    std::filesystem::path bin = platform::toPath(SF_SERVICE_BIN);
    // Not const, because CreateProcessW may write into the command line buffer it is given.
    std::wstring cmd = platform::win::commandLine(bin, args);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = i;
    si.hStdOutput = o;
    si.hStdError = o;
    PROCESS_INFORMATION pi{};
    // A console of its own, so that a Ctrl+C there reaches it alone.
    si.dwFlags |= STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    bool started =
        CreateProcessW(bin.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr, nullptr, &si, &pi);
    // The child has inherited its own copies, so closing these does not cut its input or output.
    CloseHandle(i);
    CloseHandle(o);
    EXPECT_TRUE(started);
    if (!started) return nullptr;
    // The process handle alone is kept; finish() closes it.
    CloseHandle(pi.hThread);
    return pi.hProcess;
#else
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child carries out these actions in the order added. Descriptor 1 must already be the log
    // when it is duplicated to 2, or errors would go to the output of the test.
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    // The first argument is the program's own name by convention. It goes in before the pointers
    // below are taken, since an insertion moves the strings.
    args.insert(args.begin(), SF_SERVICE_BIN);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, SF_SERVICE_BIN, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    EXPECT_EQ(rc, 0);
    return pid;
#endif
  }
  // Waits without a time limit and returns the exit code, or -1 if a signal ended the process or,
  // on Windows, if it was not started.
  int finish(pid_t pid) {
#ifdef _WIN32
    if (!pid) return -1;
    WaitForSingleObject(pid, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pid, &code);
    CloseHandle(pid);
    return static_cast<int>(code);
#else
    int status = 0;
    waitpid(pid, &status, 0);
    // A server killed by SIGTERM has no exit status and gives -1, so an expected 0 means that it
    // handled the signal and left by itself.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  }
  // Asks the served program to stop, as Ctrl+C or a termination signal would.
  void stop(pid_t pid) {
#ifdef _WIN32
    // Ctrl+C is pressed on the program's console, which this test program joins for the moment and
    // ignores the key in.
    FreeConsole();
    if (AttachConsole(GetProcessId(pid))) {
      SetConsoleCtrlHandler(nullptr, TRUE);
      // Group 0 is everyone on the attached console, this test included, so the key has to be
      // ignored here before it is sent.
      GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
      FreeConsole();
    }
    // A program that did not hear it is ended, so that the test fails instead of hanging.
    if (WaitForSingleObject(pid, 10'000) != WAIT_OBJECT_0) TerminateProcess(pid, 99);
#else
    kill(pid, SIGTERM);
#endif
  }
  int run(std::vector<std::string> args, const std::string& input = "") {
    return finish(spawn(std::move(args), input));
  }
  std::string output() const {
    return test::readAll(log);
  }
};

TEST(serviceProgram, servesTheFleetAndLogsNoSecrets) {
  program p;
  auto data = platform::fromPath(p.data);
  const std::string password = "Tr0ub4dor&3-secret";
  // The password arrives on standard input, not as an argument. The name is stored as "Alice"; the
  // commands below say "alice" and "ALICE" and must reach the same account.
  ASSERT_EQ(p.run({"add-user", "--data", data, "--hash-cost", "minimal", "Alice"}, password + "\n"), 0);
  ASSERT_EQ(p.run({"add-printer", "--data", data, "alice", "--name", "一号机", "--model", "N2S", "--serial", "A1-ONE",
                   "--job-minutes", "60"}),
            0);
  ASSERT_EQ(p.run({"add-printer", "--data", data, "alice", "--name", "二号机", "--model", "A1", "--serial", "A1-TWO"}),
            0);
  // A serial already in use and an unknown owner must both end with a failing exit code.
  EXPECT_NE(p.run({"add-printer", "--data", data, "alice", "--name", "重复", "--model", "A1", "--serial", "A1-TWO"}),
            0);
  EXPECT_NE(p.run({"add-printer", "--data", data, "nobody", "--name", "x", "--model", "A1"}), 0);
  ASSERT_EQ(p.run({"start-print", "--data", data, "A1-TWO", "夜间.gcode.3mf", "--plate", "3", "--progress", "40"}), 0);
  ASSERT_EQ(p.run({"offline-printer", "--data", data, "A1-ONE"}), 0);
  ASSERT_EQ(p.run({"list-printers", "--data", data, "ALICE"}), 0);
  auto listed = p.output();
  EXPECT_NE(listed.find("A1-ONE\tAlice\t一号机\tN2S\tOFFLINE\t"), std::string::npos) << listed;
  // No job length was given for this printer. 72 minutes left at 40 % means a 120-minute job: 120
  // × 0.6 = 72.
  EXPECT_NE(listed.find("A1-TWO\tAlice\t二号机\tA1\tRUNNING\t40%\t72 分钟\t夜间.gcode.3mf"), std::string::npos)
      << listed;
  // Back online, so that the status below reports IDLE and the start command is accepted.
  ASSERT_EQ(p.run({"online-printer", "--data", data, "A1-ONE"}), 0);

  // Port 0 lets the system pick a free port, so the real one has to be read from the start message
  // in the log.
  auto server =
      p.spawn({"serve", "--data", data, "--listen", "127.0.0.1:0", "--sim-speed", "600", "--hash-cost", "minimal"});
  std::smatch m;
  std::string text;
  static const std::regex started("已启动：http://127\\.0\\.0\\.1:([0-9]+)/");
  // Polls for at least ten seconds (500 × 20 ms). The match points into `text`, which therefore
  // must not change until the port has been taken from it.
  for (int i = 0; i < 500 && !std::regex_search(text = p.output(), m, started); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(std::regex_search(text, m, started)) << text;
  account::configure("http://127.0.0.1:" + m[1].str() + "/", std::chrono::seconds(10));

  std::vector<std::string> secrets{password};
  // A rejected password must stay out of the log just like the right one.
  EXPECT_FALSE(account::call("login", "", json{{"user", "alice"}, {"password", "wrong-guess-123"}}));
  secrets.push_back("wrong-guess-123");
  auto signin = account::call("login", "", json{{"user", "alice"}, {"password", password}});
  ASSERT_TRUE(signin) << signin.error().message;
  auto token = (*signin)["token"].get<std::string>();
  secrets.push_back(token);

  const std::string phone = "13912345678";
  secrets.push_back(phone);
  ASSERT_TRUE(account::call("bambu/code", token, json{{"account", phone}}));
  auto box = test::readAll(p.data / std::string(kOutboxFile));
  // The code is the six characters after the last tab of the outbox.
  auto code = box.substr(box.rfind('\t') + 1, 6);
  secrets.push_back(code);
  // The guess must differ from the real code, so if that happens to be 000000, 111111 is sent
  // instead.
  EXPECT_FALSE(
      account::call("bambu/bind", token, json{{"account", phone}, {"code", "000000" == code ? "111111" : "000000"}}));
  auto bound = account::call("bambu/bind", token, json{{"account", phone}, {"code", code}});
  ASSERT_TRUE(bound) << bound.error().message;

  auto st = account::call("status", token);
  ASSERT_TRUE(st);
  ASSERT_EQ((*st)["printers"].size(), 2u);
  EXPECT_EQ((*st)["printers"][0]["state"], "IDLE");
  EXPECT_EQ((*st)["printers"][1]["fileName"], "夜间.gcode.3mf");
  auto r = account::call("printer/control", token,
                         json{{"id", "A1-ONE"},
                              {"action", "start"},
                              {"confirm", "yes"},
                              {"file", "a.gcode.3mf"},
                              {"plate", "1"},
                              {"state", "IDLE"},
                              {"job", ""}});
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_TRUE(account::call("logout", token, json::object()));
  account::resetSettings();

  // The server runs until told to stop, so stop() has to come before finish(). On Windows a forced
  // end gives 99 and fails the check for 0.
  p.stop(server);
  EXPECT_EQ(p.finish(server), 0);
  auto log = p.output();
  EXPECT_NE(log.find("模拟打印机时钟：600 倍速"), std::string::npos) << log;
  // Finding these request lines shows that the calls were logged, so the search for secrets below
  // does not pass merely because the log is empty.
  EXPECT_NE(log.find("POST /desktop/v1/bambu/bind 400"), std::string::npos) << log;
  EXPECT_NE(log.find("POST /desktop/v1/bambu/bind 200"), std::string::npos) << log;
  EXPECT_NE(log.find("POST /desktop/v1/printer/control 200"), std::string::npos) << log;
  for (const auto& s : secrets) EXPECT_EQ(log.find(s), std::string::npos) << "the log shows " << s << "\n" << log;
}

}  // namespace
}  // namespace sf::service
