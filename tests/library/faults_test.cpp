// Disk faults at every point of the actions that write: the n-th write, flush, rename or removal fails, for
// n = 1, 2, ... until the action no longer reaches it. After each run the documents still parse and, unless
// only the final folder flush failed, a refused action left them byte-identical; after the sign-in sweep
// nothing is left behind that no document names. Then the crash form: the action runs in a child process
// that dies just before its n-th file operation, and the next sign-in finds the old or the new documents
// and sweeps whatever the dead process left.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <functional>

#include "account/session.h"
#include "bench.h"
#include "platform/clock.h"
#include "store/sweep.h"

namespace sf::app {
namespace {

using platform::faults::op;

struct scenario {
  const char* name;
  std::function<void(bench&)> setup;  // runs without faults
  std::function<void(bench&)> act;
  // Whether the documents are the ones a completed run leaves (for a run that does not change them: false).
  // `before` is the generation that was active before the action.
  std::function<bool(bench&, const std::filesystem::path& before)> isNew = [](bench&, const std::filesystem::path&) {
    return false;
  };
};

// Every file and folder below `root`, relative, with "/" between parts.
std::vector<std::string> everything(const std::filesystem::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    out.push_back(platform::fromPath(it->path().lexically_relative(root)));
  return out;
}

// What no run may leave once the sweep ran: temporary names, and stored copies no document names.
void expectNothingLeft(bench& b, const std::string& where) {
  for (const auto& name : everything(b.tmp.path())) {
    EXPECT_EQ(name.find(".saving-"), std::string::npos) << where << ": " << name;
    EXPECT_EQ(name.find(".swapforge-"), std::string::npos) << where << ": " << name;
    EXPECT_FALSE(name.starts_with("backup-") || name.starts_with("restore-")) << where << ": " << name;
  }
  EXPECT_EQ(b.storedFiles(), b.entryFiles()) << where;
  std::set<std::string> outputs, batches;
  if (auto list = platform::listDir(b.a.work->dir / "outputs"))
    for (auto& e : *list) outputs.insert(e.name);
  auto docs = b.docs();
  for (auto& batch : docs.Book["batches"]) batches.insert(batch["id"].get<std::string>() + ".3mf");
  for (const auto& o : outputs) EXPECT_TRUE(batches.contains(o)) << where << ": output " << o;
  // Every generation is whole.
  if (auto list = platform::listDir(b.a.work->home)) {
    for (auto& e : *list) {
      if (!e.isDir) continue;
      EXPECT_TRUE(std::filesystem::exists(b.a.work->home / platform::toPath(e.name) / "state.json"))
          << where << ": generation " << e.name << " without state.json";
    }
  }
}

void runEveryFault(const scenario& s) {
  for (op kind : {op::write, op::flush, op::rename, op::remove}) {
    for (std::int64_t n = 1;; ++n) {
      std::string where =
          std::string(s.name) + " fault " + std::to_string(static_cast<int>(kind)) + " at " + std::to_string(n);
      SCOPED_TRACE(where);
      bench b;
      s.setup(b);
      auto before = b.stateBytes();
      platform::faults::failAt(kind, n);
      s.act(b);
      bool reached = platform::faults::count(kind) >= n;
      platform::faults::reset();

      auto loaded = store::load(b.a.work->home, b.a.work->dir);
      ASSERT_TRUE(loaded) << "state.json no longer reads: " << loaded.error().message;
      // An import reports the files it could not take in its notice and keeps the others.
      bool refused = b.a.notice.starts_with("操作未完成");
      bool reported = refused || b.a.notice.find("模拟的磁盘故障") != std::string::npos;
      if (reached && refused && kind != op::flush) {
        EXPECT_EQ(b.stateBytes(), before) << b.a.notice;
      }
      // A failed removal of a temporary file is no failure of the action; every other fault is reported.
      if (reached && kind != op::remove) {
        EXPECT_TRUE(reported) << "a fault reported as success: " << b.a.notice;
      }

      store::sweep(*b.a.work, b.a.base);  // what the next sign-in does
      expectNothingLeft(b, where);
      if (!reached) break;  // the action ran to its end without meeting the fault
      ASSERT_LT(n, 400) << "an action that never ends its file work";
    }
  }
}

// Import, a queue edit, export, backup and restore, each from a queue of one two-plate slice (import from
// an empty workbench).
std::vector<scenario> writingActions() {
  auto queued = [](bench& b) {
    b.import({{"件.3mf", b.sliceBytes(bench::plates({1, 2}))}}, "queue");
    ASSERT_EQ(b.docs().Queue["rows"].size(), 2u) << b.a.notice;
    b.a.notice.clear();
  };
  const std::vector<scenario> scenarios = {
      {"import",
       [](bench& b) {
         test::writeAll(b.tmp / "件.3mf", b.sliceBytes(bench::plates({1, 2})));
       },
       [](bench& b) {
         b.import({{"件.3mf", test::readAll(b.tmp / "件.3mf")}}, "queue");
       },
       [](bench& b, const std::filesystem::path&) {
         auto d = b.docs();
         return d.Queue["rows"].size() == 2 && d.Catalog["entries"].size() == 1;
       }},
      {"queue edit", queued, [](bench& b) { b.post("act=row&page=queue&id=&op=update&index=0&copies=3"); },
       [](bench& b, const std::filesystem::path&) {
         auto d = b.docs();
         return d.Queue["rows"][0]["copies"] == 3;
       }},
      {"export", queued,
       [](bench& b) { b.post("act=export&page=queue&id=&profile=tk450-electric&skipHeadDetection=yes"); },
       [](bench& b, const std::filesystem::path&) {
         // A filed batch whose output is there.
         auto batches = b.docs().Book["batches"];
         return batches.size() == 1 && std::filesystem::exists(b.a.work->output(batches[0]["id"].get<std::string>()));
       }},
      {"backup", queued, [](bench& b) { b.post("act=backup&page=data&id="); }},
      {"restore",
       [queued](bench& b) {
         queued(b);
         auto w = b.post("act=backup&page=data&id=");
         ASSERT_EQ(w.code(), 200) << b.a.notice;
         test::writeAll(b.tmp / "package.swapforge", w.body());
       },
       [](bench& b) {
         b.postFiles({{"act", "restore"}, {"page", "data"}, {"id", ""}, {"confirm", "yes"}},
                     {{"package.swapforge", test::readAll(b.tmp / "package.swapforge")}});
       },
       [](bench& b, const std::filesystem::path& before) {
         auto d = b.docs();
         return b.a.work->dir != before && d.Queue["rows"].size() == 2 && d.Catalog["entries"].size() == 1;
       }},
  };
  return scenarios;
}

TEST(diskFaults, everyWriteStepOfTheWritingActions) {
  for (const auto& s : writingActions()) runEveryFault(s);
}

#ifndef _WIN32

// Runs the action in a child process that ends just before its n-th file operation: whether it ran to its
// end instead.
bool ranInChild(bench& b, const scenario& s, std::int64_t n) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    platform::faults::crashAt(n);
    s.act(b);
    std::_Exit(0);
  }
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status)) << "the child died otherwise: " << status;
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  EXPECT_TRUE(code == 0 || code == platform::faults::kCrashed) << "child exit code " << code;
  return code == 0;
}

TEST(diskFaults, aProcessKilledAtEveryWriteStepLeavesOldOrNewDocuments) {
  for (const auto& s : writingActions()) {
    std::int64_t n = 1;
    for (;; ++n) {
      auto where = std::string(s.name) + " killed before file operation " + std::to_string(n);
      SCOPED_TRACE(where);
      bench b;
      s.setup(b);
      auto before = b.stateBytes();
      auto generation = b.a.work->dir;
      bool finished = ranInChild(b, s, n);

      // The next sign-in: opens the workspace afresh and sweeps.
      auto attached = account::attach(b.a, "李雷", "token", platform::unixNow() + 3600);
      ASSERT_TRUE(attached) << attached.error().message;
      auto loaded = store::load(b.a.work->home, b.a.work->dir);
      ASSERT_TRUE(loaded) << "state.json no longer reads: " << loaded.error().message;
      bool old = b.a.work->dir == generation && b.stateBytes() == before;
      bool now = s.isNew(b, generation);
      EXPECT_TRUE(old || now) << "neither the old nor the new documents";
      // A completed run left the new documents (a backup changes none).
      if (finished) {
        EXPECT_TRUE(now || (old && s.name == std::string("backup"))) << "a completed run";
      }
      expectNothingLeft(b, where);
      if (finished) break;
      ASSERT_LT(n, 400) << "an action that never ends its file work";
    }
    std::cout << "[ figures  ] " << s.name << ": killed at " << n - 1 << " points, then completed\n";
  }
}

#endif

}  // namespace
}  // namespace sf::app
