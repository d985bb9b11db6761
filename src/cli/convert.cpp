// swapforge-cli convert -o OUT.gcode.3mf [--profile tk450-electric|tk450-mechanical] [--wait S] [--bed C]
//                       [--final] [--keep-head-check] [--from N] FILE.3mf[:PLATE][xCOPIES] ...
#include "gcode/convert.h"

#include <cstdio>
#include <string_view>

#include "base/numeric.h"
#include "base/utf8.h"
#include "cli/gcode_commands.h"
#include "gcode/archive.h"
#include "gcode/resume.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace sf::cli {
namespace {

int failWith(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  return 1;
}

bool parseWhole(std::string_view s, std::int64_t& out) {
  auto v = base::parseInteger(s);
  if (v) out = *v;
  return v.has_value();
}

// A trailing "xN" or ":N" taken off `s` when what is left still names a .3mf file (or a plate suffix).
bool takeSuffix(std::string& s, char mark, std::int64_t& out) {
  auto at = s.rfind(mark);
  if (at == std::string::npos || at + 1 >= s.size()) return false;
  std::int64_t v = 0;
  if (!parseWhole(std::string_view(s).substr(at + 1), v)) return false;
  s.resize(at);
  out = v;
  return true;
}

struct jobArg {
  std::string path;
  std::int64_t plate = 0;  // 0: every plate of the file
  std::int64_t copies = 1;
};

jobArg parseJob(const std::string& arg) {
  jobArg j{arg};
  if (platform::pathExists(platform::toPath(arg))) return j;  // a file whose name merely looks like a suffix
  std::string s = arg;
  std::int64_t copies = 1, plate = 0;
  bool hasCopies = takeSuffix(s, 'x', copies);
  bool hasPlate = takeSuffix(s, ':', plate);
  if (!(hasCopies || hasPlate) || !base::lower(s).ends_with(".3mf")) return j;
  j.path = s;
  j.plate = plate;
  j.copies = copies;
  return j;
}

constexpr const char* kUsage =
    "用法：swapforge-cli convert -o 输出.gcode.3mf [--profile tk450-electric|tk450-mechanical] [--wait 秒] "
    "[--bed 温度] [--final] [--keep-head-check] [--from 盘序] 切片.3mf[:盘号][x次数] ...";

}  // namespace

int convertCommand(const std::vector<std::string>& args) {
  std::string output;
  gcode::options o{.profile = std::string(gcode::kElectric)};
  std::vector<jobArg> jobs;
  std::int64_t from = 1;  // the plate of the whole sequence to start at
  for (std::size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    std::string v;
    if (a == "-o" || a == "--output") {
      if (!value(output)) return failWith(kUsage);
    } else if (a == "--profile") {
      if (!value(o.profile)) return failWith(kUsage);
    } else if (a == "--wait" || a == "--bed") {
      std::int64_t n = 0;
      if (!value(v) || !parseWhole(v, n)) return failWith("请输入 0 至 3600 的整数");
      (a == "--wait" ? o.waitSeconds : o.bedTarget) = n;
    } else if (a == "--from") {
      if (!value(v) || !parseWhole(v, from)) return failWith(kUsage);
    } else if (a == "--final") {
      o.finalSwap = true;
    } else if (a == "--keep-head-check") {
      o.keepHeadCheck = true;
    } else if (a.starts_with("--")) {
      return failWith(kUsage);
    } else {
      jobs.push_back(parseJob(a));
    }
  }
  if (output.empty()) return failWith(kUsage);

  std::vector<gcode::job> list;
  for (const auto& j : jobs) {
    gcode::job g{platform::toPath(j.path), j.plate, j.copies};
    if (g.Plate != 0) {
      list.push_back(std::move(g));
      continue;
    }
    // A bare file stands for every plate of it, in plate order.
    auto a = gcode::opened(g.Path);
    if (!a) return failWith(j.path + "：" + a.error().message);
    for (auto plate : a->order) list.push_back({g.Path, plate, g.Copies});
  }
  if (from != 1) {
    auto rest = gcode::fromPlate(list, from);
    if (!rest) return failWith(rest.error().message);
    list = std::move(*rest);
  }
  auto r = gcode::convert(list, o, platform::toPath(output));
  if (!r) return failWith(r.error().message);
  std::int64_t copies = 0;
  for (const auto& g : list) copies += g.Copies;
  std::printf("%s\n", output.c_str());
  std::fprintf(stderr, "已生成 %lld 盘\n", static_cast<long long>(copies));
  return 0;
}

}  // namespace sf::cli
