#include "gcode/convert.h"

#include <map>
#include <memory>
#include <regex>
#include <system_error>

#include "base/patterns.h"
#include "base/utf8.h"
#include "gcode/archive.h"
#include "gcode/scanner.h"
#include "gcode/summary.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "xml/writer.h"
#include "zip/writer.h"

namespace sf::gcode {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyChunk = 256 * 1024;
constexpr std::size_t kZipBuffer = 4 * 1024;
constexpr std::string_view kSideEndings[] = {".png", "_small.png", ".json"};

// Removes the temporary folder on every path out of convert.
class tempFolder {
 public:
  tempFolder() = default;
  tempFolder(const tempFolder&) = delete;
  tempFolder& operator=(const tempFolder&) = delete;
  ~tempFolder() {
    if (!path_.empty()) (void)platform::removeAll(path_);
  }
  Result<void> create(const fs::path& parent) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      fs::path p = parent / platform::toPath(platform::tempName(".swapforge-"));
      std::error_code ec;
      if (fs::create_directory(p, ec)) {
        path_ = p;
        return {};
      }
      if (ec) return fail("无法创建临时文件夹：" + ec.message());
    }
    return fail("无法创建临时文件夹");
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Paths compared the way Windows compares them: cleaned, letter case ignored.
std::string comparable(const fs::path& p) {
  std::error_code ec;
  fs::path full = fs::absolute(p, ec);
  if (ec) full = p;
  return base::fold(platform::fromPath(full.lexically_normal()));
}

bool isPlateMember(const std::string& name) {
  if (!name.starts_with("Metadata/plate_")) return false;
  try {
    return std::regex_match(name, base::patterns().plateMember);
  } catch (const std::regex_error&) {
    return false;
  }
}

std::string sideName(std::int64_t plate, std::string_view ending) {
  return "Metadata/plate_" + std::to_string(plate) + std::string(ending);
}

// The program member being written: every byte also feeds the digest.
struct programWriter {
  zip::writer& zw;
  platform::digest md5{platform::digest::kind::md5};

  Result<void> write(std::string_view bytes) {
    md5.update(bytes);
    return zw.write(bytes);
  }

  // Bytes [from, to) of the scanned plate file.
  Result<void> copyRange(platform::file& f, std::uint64_t from, std::uint64_t to, std::vector<char>& buf) {
    while (from < to) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), to - from));
      std::size_t n = TRY(f.readAt(from, buf.data(), want));
      if (n == 0) return fail("临时文件读取不完整");
      TRY(write(std::string_view(buf.data(), n)));
      from += n;
    }
    return {};
  }
};

struct validated {
  std::map<std::string, archive> files;  // by path, opened once each
  std::vector<archive*> byJob;
  summaryTotals totals;
};

Result<void> validate(const std::vector<job>& jobs, const fs::path& output, validated& v) {
  const std::string out = comparable(output);
  std::string nozzle;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const job& j = jobs[i];
    if (j.Copies < 1 || j.Copies > kMaxCopies || comparable(j.Path) == out) return fail("盘数或输出位置无效");
    std::string key = platform::fromPath(j.Path);
    auto it = v.files.find(key);
    if (it == v.files.end()) it = v.files.emplace(key, TRY(opened(j.Path))).first;
    archive& a = it->second;
    v.byJob.push_back(&a);
    const xml::node* plate = a.plate(j.Plate);
    if (plate == nullptr) return fail("队列包含不存在的盘");
    std::string n = plate->meta("nozzle_diameters");
    if (i == 0) nozzle = n;
    if (n.empty() || n != nozzle) return fail("队列喷嘴规格不同或缺失");
    TRY(v.totals.add(*plate, j.Copies));
  }
  return {};
}

Result<void> writeProgram(const std::vector<job>& jobs, validated& v, const options& o, std::string_view block,
                          const fs::path& tmp, programWriter& pw) {
  const std::int64_t total = v.totals.copies();
  const fs::path platePath = tmp / platform::toPath("plate.tmp");
  std::vector<char> buf(kCopyChunk);
  std::int64_t counter = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    auto f = TRY(platform::file::open(platePath, platform::openMode::truncate));
    std::int64_t point = 0;
    std::uint64_t size = 0;
    {
      fileSink out(f);
      point = TRY(scan(*v.byJob[i], jobs[i].Plate, out, o.keepHeadCheck ? pitVisit::keep : pitVisit::strip));
      TRY(out.flush());
      size = out.bytesWritten();
    }
    for (std::int64_t c = 0; c < jobs[i].Copies; ++c) {
      if (counter > 0) TRY(pw.write("\n"));
      ++counter;
      if (counter < total || o.finalSwap) {
        TRY(pw.copyRange(f, 0, static_cast<std::uint64_t>(point), buf));
        TRY(pw.write(block));
        TRY(pw.copyRange(f, static_cast<std::uint64_t>(point), size, buf));
      } else {
        TRY(pw.copyRange(f, 0, size, buf));
      }
    }
    TRY(f.close());
  }
  return {};
}

// Summary, side members and the rest of the first file, in the output's member order.
Result<void> writeOtherMembers(const job& first, archive& a, const validated& v, const options& o, zip::writer& zw) {
  const std::int64_t total = v.totals.copies();
  const std::int64_t changes = o.finalSwap ? total : total - 1;
  xml::node root = a.config;
  rewriteSummary(root, *a.plate(first.Plate), v.totals, o.waitSeconds, changes);
  TRY(zw.add(kSummaryName, xml::write(root)));

  const std::int64_t p = first.Plate;
  if (p != 1) {
    for (auto ending : kSideEndings) {
      const zip::entry* e = a.find(sideName(p, ending));
      if (e == nullptr) continue;
      std::string bytes = TRY(readZip(a, e, kSideMemberLimit));
      TRY(zw.add(sideName(1, ending), bytes));
    }
  }
  for (const zip::entry& e : a.zip().entries()) {
    if (e.name == kSummaryName || isPlateMember(e.name)) continue;
    if (p != 1 &&
        (e.name == sideName(1, ".png") || e.name == sideName(1, "_small.png") || e.name == sideName(1, ".json")))
      continue;
    if (e.name == "_rels/.rels") {
      std::string rels = TRY(readZip(a, &e, kRelsLimit));
      TRY(zw.add(e.name, retargetThumbnails(rels)));
      continue;
    }
    TRY(zw.copyRaw(a.zip(), e));
  }
  return {};
}

Result<void> verify(const fs::path& result, const std::string& expected) {
  archive out = TRY(opened(result));
  if (out.order.size() != 1) return fail("成品盘结构校验失败");
  const zip::entry* e = out.find(plateProgramName(1));
  if (e == nullptr) return fail("成品打印路径校验失败");
  auto m = out.zip().open(*e);
  if (!m) return fail("成品打印路径校验失败");
  platform::digest md5(platform::digest::kind::md5);
  std::vector<char> buf(kCopyChunk);
  for (;;) {
    auto n = m->read(buf.data(), buf.size());
    if (!n) return fail("成品打印路径校验失败");
    if (*n == 0) break;
    md5.update(buf.data(), *n);
  }
  if (md5.hex() != expected) return fail("成品打印路径校验失败");
  return {};
}

}  // namespace

Result<void> convert(const std::vector<job>& jobs, const options& o, const fs::path& output) {
  if (jobs.empty()) return fail("打印队列为空");
  std::string block = TRY(change(o));

  // Declared first, so it is removed after every file inside it has been closed.
  tempFolder tmp;
  fs::path parent = output.parent_path();
  TRY(tmp.create(parent.empty() ? fs::path(".") : parent));

  validated v;
  TRY(validate(jobs, output, v));

  const fs::path result = tmp.path() / platform::toPath("result.3mf");
  {
    zip::writerOptions wo;
    wo.bufferSize = kZipBuffer;
    wo.exclusive = true;
    auto zw = TRY(zip::writer::create(result, wo));
    programWriter pw{zw};
    const std::string programName = plateProgramName(1);
    TRY(zw.begin(programName));
    TRY(writeProgram(jobs, v, o, block, tmp.path(), pw));
    TRY(zw.end());
    const std::string digest = pw.md5.hex();
    TRY(zw.add(programName + ".md5", digest));
    TRY(writeOtherMembers(jobs.front(), *v.byJob.front(), v, o, zw));
    TRY(zw.finish());
    TRY(zw.sync());
    TRY(zw.close());
    TRY(verify(result, digest));
  }
  return platform::replaceFile(result, output);
}

}  // namespace sf::gcode
