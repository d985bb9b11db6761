#include "gcode/convert.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <system_error>
#include <thread>

#include "base/buffer.h"
#include "base/patterns.h"
#include "base/utf8.h"
#include "gcode/archive.h"
#include "gcode/background_digest.h"
#include "gcode/scanner.h"
#include "gcode/summary.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "xml/writer.h"
#include "zip/chunk_deflater.h"
#include "zip/restart_inflater.h"
#include "zip/writer.h"

namespace sf::gcode {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyChunk = 1 << 20;
constexpr std::size_t kZipBuffer = 4 * 1024;
constexpr std::string_view kSideEndings[] = {".png", "_small.png", ".json"};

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

struct validated {
  std::map<std::string, archive> files;  // by path, opened once each
  std::vector<archive*> byJob;
  summaryTotals totals;
};

// `output` empty: no output path to compare the inputs with (the check before an export).
Result<void> validate(const std::vector<job>& jobs, const fs::path& output, validated& v) {
  const std::string out = output.empty() ? std::string() : comparable(output);
  std::string nozzle;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const job& j = jobs[i];
    if (j.Copies < 1 || j.Copies > kMaxCopies || (!out.empty() && comparable(j.Path) == out))
      return fail("盘数或输出位置无效");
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

// A deflated piece of the program: its compressed bytes at [offset, offset + csize) of a temporary file
// (or in memory), its uncompressed size and CRC-32. Pieces end with a full flush, so the member is the
// concatenation of the pieces of every copy.
struct piece {
  std::uint64_t offset = 0;
  std::uint64_t csize = 0;
  std::uint64_t usize = 0;
  std::uint32_t crc = 0;
  std::string bytes;                 // compressed bytes of a piece kept in memory
  std::vector<zip::restart> chunks;  // its full-flushed chunks, offsets from the piece's start
};

// Writes the program member. Each distinct piece is deflated once: the part of a plate before its change
// point, the part after it, the plate-change block and the separating line feed. A plate's first copy
// deflates its two parts on two threads straight into the member (and into the piece file when copies
// follow); later copies append those compressed bytes again. The MD5 of the uncompressed program runs on
// another thread, fed from the scanned plate file and the block.
class programBuilder {
 public:
  programBuilder(zip::writer& zw, zip::pieceDeflater& small, zip::chunkDeflater& large, backgroundDigest& md5,
                 zip::runChecker& check)
      : zw_(zw), small_(small), large_(large), md5_(md5), check_(check), buf_(kCopyChunk) {}

  Result<void> inMemory(std::string_view bytes, piece& p) {
    p = {};
    TRY(small_.begin([&p](std::string_view c) -> Result<void> {
      p.bytes.append(c);
      return {};
    }));
    TRY(small_.write(bytes));
    TRY(small_.end());
    p.usize = small_.size();
    p.crc = small_.crc();
    p.csize = p.bytes.size();
    if (p.usize > 0) p.chunks.push_back({0, p.usize});
    return {};
  }

  // Deflates bytes [from, to) of the plate file into the member, feeding the digest on the way; keeps
  // the compressed bytes in `keep` as well when it is given.
  Result<void> fromPlate(platform::file& plate, std::uint64_t from, std::uint64_t to, fileSink* keep, piece& p) {
    p = {};
    if (keep != nullptr) p.offset = keep->bytesWritten();
    auto in = [&](std::span<char> buf) -> Result<std::size_t> {
      std::size_t got = 0;
      while (got < buf.size() && from < to) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size() - got, to - from));
        std::size_t n = TRY(plate.readAt(from, buf.data() + got, want));
        if (n == 0) return fail("临时文件读取不完整");
        got += n;
        from += n;
      }
      md5_.update(std::string_view(buf.data(), got));
      return got;
    };
    std::uint64_t csize = 0;
    auto out = [&](std::string_view c, std::size_t n) -> Result<void> {
      p.chunks.push_back({csize, n});
      TRY(restartAt({written_ + csize, n}));
      csize += c.size();
      TRY(emit(c));
      if (keep != nullptr) TRY(keep->write(c));
      return {};
    };
    TRY(large_.deflateChunks(in, out));
    written_ += csize;
    p.usize = large_.size();
    p.crc = large_.crc();
    p.csize = large_.compressedSize();
    add(p);
    return {};
  }

  // Appends the compressed bytes of a piece kept in memory to the member.
  Result<void> append(const piece& p) {
    if (p.usize == 0) return {};
    add(p);
    for (const zip::restart& c : p.chunks) TRY(restartAt({written_ + c.offset, c.size}));
    written_ += p.csize;
    return emit(p.bytes);
  }

  // Appends a piece taken from the plate file at `from` again: its uncompressed bytes, read back from the
  // plate file, go to the digest chunk by chunk in step with the chunk's compressed bytes going to the
  // member, so that the digest and the check both have work all the way through.
  Result<void> repeat(platform::file& plate, std::uint64_t from, const piece& p, platform::file& pieces) {
    if (p.usize == 0) return {};
    add(p);
    for (std::size_t i = 0; i < p.chunks.size(); ++i) {
      const zip::restart& c = p.chunks[i];
      const std::uint64_t end = i + 1 < p.chunks.size() ? p.chunks[i + 1].offset : p.csize;
      TRY(digestPlate(plate, from, from + c.size));
      from += c.size;
      TRY(restartAt({written_ + c.offset, c.size}));
      TRY(copyOut(pieces, p.offset + c.offset, p.offset + end));
    }
    written_ += p.csize;
    return {};
  }

  void digest(std::string_view bytes) { md5_.update(bytes); }

  std::uint32_t crc() const { return crc_; }
  std::uint64_t size() const { return size_; }

 private:
  // Feeds bytes [from, to) of the plate file to the digest only.
  Result<void> digestPlate(platform::file& plate, std::uint64_t from, std::uint64_t to) {
    while (from < to) {
      auto room = md5_.room();
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(room.size(), to - from));
      std::size_t n = TRY(plate.readAt(from, room.data(), want));
      if (n == 0) return fail("临时文件读取不完整");
      md5_.commit(n);
      from += n;
    }
    return {};
  }

  // Bytes [at, end) of the piece file, into the member.
  Result<void> copyOut(platform::file& pieces, std::uint64_t at, std::uint64_t end) {
    while (at < end) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), end - at));
      std::size_t n = TRY(pieces.readAt(at, buf_.data(), want));
      if (n == 0) return fail("临时文件读取不完整");
      TRY(emit(std::string_view(buf_.data(), n)));
      at += n;
    }
    return {};
  }

  // The member's next compressed bytes, into the file and to the check.
  Result<void> emit(std::string_view compressed) {
    TRY(zw_.writeRaw(compressed));
    if (!check_.bytes(compressed)) return fail("成品打印路径校验失败");
    return {};
  }
  // Where the member can be decoded afresh: the start of every chunk.
  Result<void> restartAt(const zip::restart& r) {
    if (!check_.point(r)) return fail("成品打印路径校验失败");
    return {};
  }

  // Counts a piece into the member's CRC-32 and length.
  void add(const piece& p) {
    if (p.usize == 0) return;
    crc_ = size_ == 0 ? p.crc : zip::crc32Combine(crc_, p.crc, p.usize);
    size_ += p.usize;
  }

  zip::writer& zw_;
  zip::pieceDeflater& small_;
  zip::chunkDeflater& large_;
  backgroundDigest& md5_;
  zip::runChecker& check_;
  base::charBuffer buf_;
  std::uint32_t crc_ = 0;
  std::uint64_t size_ = 0;
  std::uint64_t written_ = 0;  // compressed bytes of the member so far
};

// One scanned plate program in a temporary file, with its change point.
struct scannedPlate {
  fs::path path;
  std::uint64_t point = 0;
  std::uint64_t size = 0;
};

Result<scannedPlate> scanInto(const archive& a, std::int64_t plate, pitVisit mode, const fs::path& path) {
  auto f = TRY(platform::file::open(path, platform::openMode::truncate));
  scannedPlate s{path};
  fileSink out(f);
  s.point = static_cast<std::uint64_t>(TRY(scan(a, plate, out, mode)));
  TRY(out.flush());
  s.size = out.bytesWritten();
  TRY(f.close());
  return s;
}

// Scans the queue's plates up to two ahead on a second thread, into three files used in turn, so that
// scanning the next plates overlaps deflating and digesting the current one (and a large plate next has
// a head start). Without a thread it scans on demand.
class scanAhead {
 public:
  scanAhead(const std::vector<job>& jobs, const validated& v, pitVisit mode, const fs::path& tmp)
      : jobs_(jobs), v_(v), mode_(mode), results_(jobs.size()) {
    for (std::size_t k = 0; k < kFiles; ++k) slots_[k] = tmp / platform::toPath("plate" + std::to_string(k) + ".tmp");
    try {
      worker_ = std::thread([this] { run(); });
    } catch (...) {
      // No second thread: get() scans each plate itself.
    }
  }
  ~scanAhead() {
    {
      std::lock_guard lock(m_);
      cancelled_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
  }
  scanAhead(const scanAhead&) = delete;
  scanAhead& operator=(const scanAhead&) = delete;

  // Waits for plate i. The file of plate i - 1 may be overwritten from now on.
  Result<scannedPlate> get(std::size_t i) {
    if (!worker_.joinable()) return scanOne(i);
    std::unique_lock lock(m_);
    released_ = i;
    changed_.notify_all();
    changed_.wait(lock, [&] { return results_[i].has_value(); });
    return *results_[i];
  }

 private:
  Result<scannedPlate> scanOne(std::size_t i) {
    return scanInto(*v_.byJob[i], jobs_[i].Plate, mode_, slots_[i % kFiles]);
  }

  void run() {
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      {
        // Plate i reuses the file of plate i - 3, which the caller is done with once it asks for i - 2.
        std::unique_lock lock(m_);
        changed_.wait(lock, [&] { return cancelled_ || i < released_ + kFiles; });
        if (cancelled_) return;
      }
      auto r = scanOne(i);
      bool failed = !r;
      {
        std::lock_guard lock(m_);
        results_[i] = std::move(r);
      }
      changed_.notify_all();
      if (failed) return;
    }
  }

  const std::vector<job>& jobs_;
  const validated& v_;
  pitVisit mode_;
  static constexpr std::size_t kFiles = 3;
  fs::path slots_[kFiles];
  std::vector<std::optional<Result<scannedPlate>>> results_;
  std::size_t released_ = 0;
  bool cancelled_ = false;
  std::mutex m_;
  std::condition_variable changed_;
  std::thread worker_;
};

Result<void> writeProgram(const std::vector<job>& jobs, const validated& v, const options& o, std::string_view block,
                          const fs::path& tmp, scanAhead& scans, programBuilder& pb) {
  const std::int64_t total = v.totals.copies();
  const fs::path piecesPath = tmp / platform::toPath("pieces.tmp");
  piece lineFeed, change;
  TRY(pb.inMemory("\n", lineFeed));
  TRY(pb.inMemory(block, change));
  std::int64_t counter = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const scannedPlate plate = TRY(scans.get(i));
    const std::uint64_t point = plate.point, size = plate.size;
    auto f = TRY(platform::file::open(plate.path, platform::openMode::read));
    // Only a plate with more copies keeps its compressed pieces for them.
    const bool again = jobs[i].Copies > 1;
    std::optional<platform::file> pieces;
    if (again) pieces = TRY(platform::file::open(piecesPath, platform::openMode::truncate));
    piece head, tail;
    for (std::int64_t c = 0; c < jobs[i].Copies; ++c) {
      if (counter > 0) {
        pb.digest("\n");
        TRY(pb.append(lineFeed));
      }
      ++counter;
      const bool withBlock = counter < total || o.finalSwap;
      if (c == 0) {
        std::optional<fileSink> keep;
        if (again) keep.emplace(*pieces);
        TRY(pb.fromPlate(f, 0, point, keep ? &*keep : nullptr, head));
        if (withBlock) {
          pb.digest(block);
          TRY(pb.append(change));
        }
        TRY(pb.fromPlate(f, point, size, keep ? &*keep : nullptr, tail));
        if (keep) TRY(keep->flush());
        continue;
      }
      TRY(pb.repeat(f, 0, head, *pieces));
      if (withBlock) {
        pb.digest(block);
        TRY(pb.append(change));
      }
      TRY(pb.repeat(f, point, tail, *pieces));
    }
    if (pieces) TRY(pieces->close());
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

std::function<void(const fs::path&)>& verifyHook() {
  static std::function<void(const fs::path&)> hook;
  return hook;
}

// The finished file against what was checked while it was written: one plate; the program's bytes in
// the file the ones the check decoded, the rest decoded from the file; its size and CRC-32 as recorded;
// and the MD5 of every decoded byte (taken on the check's own thread) that of the program.
Result<void> verify(const fs::path& result, const std::string& expected, zip::runChecker& check,
                    platform::digest& decoded) {
  archive out = TRY(opened(result));
  if (out.order.size() != 1) return fail("成品盘结构校验失败");
  const zip::entry* e = out.find(plateProgramName(1));
  if (e == nullptr) return fail("成品打印路径校验失败");
  if (!check.finish(out.zip(), *e) || decoded.hex() != expected) return fail("成品打印路径校验失败");
  return {};
}

}  // namespace

void setVerifyHook(std::function<void(const fs::path&)> hook) {
  verifyHook() = std::move(hook);
}

Result<void> validateJobs(const std::vector<job>& jobs) {
  if (jobs.empty()) return fail("打印队列为空");
  validated v;
  return validate(jobs, {}, v);
}

Result<void> convert(const std::vector<job>& jobs, const options& o, const fs::path& output) {
  if (jobs.empty()) return fail("打印队列为空");
  std::string block = TRY(change(o));

  // Declared first, so it is removed after every file inside it has been closed.
  platform::removeGuard tmp;  // the temporary folder, removed on every path out
  fs::path parent = output.parent_path();
  TRY(tmp.makeFolder(parent.empty() ? fs::path(".") : parent, ".swapforge-"));

  validated v;
  TRY(validate(jobs, output, v));

  const fs::path result = tmp.path() / platform::toPath("result.3mf");
  {
    // The first plate is scanned while the output is set up.
    scanAhead scans(jobs, v, o.keepHeadCheck ? pitVisit::keep : pitVisit::strip, tmp.path());
    zip::writerOptions wo;
    wo.bufferSize = kZipBuffer;
    wo.exclusive = true;
    wo.writeBehind = true;
    auto zw = TRY(zip::writer::create(result, wo));
    const std::string programName = plateProgramName(1);
    auto small = TRY(zip::pieceDeflater::create(zip::kFastest));
    auto large = TRY(zip::chunkDeflater::create(zip::kFastest));
    // The check reads the program back as it is written: its decoded bytes go to a digest of their own,
    // straight from where they were decoded.
    platform::digest decoded(platform::digest::kind::md5);
    auto check = TRY(zip::runChecker::create(programName, [&decoded](std::string_view bytes) -> Result<void> {
      decoded.update(bytes);
      return {};
    }));
    std::string digest;
    {
      backgroundDigest md5;
      programBuilder pb(zw, small, large, md5, check);
      TRY(zw.beginRaw(programName));
      TRY(writeProgram(jobs, v, o, block, tmp.path(), scans, pb));
      TRY(zw.endRaw(pb.crc(), pb.size()));
      digest = md5.hex();
    }
    TRY(zw.add(programName + ".md5", digest));
    TRY(writeOtherMembers(jobs.front(), *v.byJob.front(), v, o, zw));
    TRY(zw.finish());
    TRY(zw.sync());
    TRY(zw.close());
    if (verifyHook()) verifyHook()(result);
    TRY(verify(result, digest, check, decoded));
  }
  return platform::replaceFile(result, output);
}

}  // namespace sf::gcode
