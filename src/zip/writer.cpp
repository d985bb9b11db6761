/*
 * Writes zip archives front to back, and deflates independent pieces that can be joined into one
 * member. Each member's local header goes out before its data; streamed members get theirs
 * rewritten in place once sizes and CRC-32 are known, and finish() writes the central directory
 * from the records gathered on the way. Output passes through one buffer, with an optional thread
 * that pushes written data to disk early. pieceDeflater output is meant for beginRaw, writeRaw and
 * endRaw, which supply the final block the pieces lack.
 */
#include "zip/writer.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/files.h"
#include "zip/engine.h"
#include "zip/format.h"

#ifdef SF_HAVE_ISAL
#include <isa-l/igzip_lib.h>

#include "zip/isal_calls.h"
#endif

namespace sf::zip {

using namespace detail;

namespace {

// How far a file written with writeBehind grows between two write-backs.
constexpr std::uint64_t kWriteBehindStep = 8 << 20;

// What follows the name in a local header. A reserve is a placeholder as long as the zip64 extra,
// so a member of unknown size can be turned into a zip64 one later without moving its data.
enum class localExtra { none, reserve, zip64 };

// What the central directory needs to know about a member; offset is where its local header
// starts.
struct record {
  std::string name;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t crc = 0;
  std::uint64_t csize = 0;
  std::uint64_t usize = 0;
  std::uint64_t offset = 0;
  bool isDir = false;
};

// kMax32 itself counts as too large: in a 32-bit header field that value tells readers to look in
// the zip64 extra.
bool needs64(std::uint64_t v) {
  return v >= kMax32;
}

// Packs a time into the two 16-bit DOS fields, clamping what they cannot hold. 2024-03-15 gives
// (44 << 9) | (3 << 5) | 15 = 22639. Seconds are stored halved, so 59 becomes 29 and reads back as
// 58.
void dosTime(const timestamp& t, std::uint16_t& time, std::uint16_t& date) {
  int y = std::clamp(t.year, 1980, 2107);
  date = static_cast<std::uint16_t>(((y - 1980) << 9) | (std::clamp(t.month, 1, 12) << 5) | std::clamp(t.day, 1, 31));
  time = static_cast<std::uint16_t>((std::clamp(t.hour, 0, 23) << 11) | (std::clamp(t.minute, 0, 59) << 5) |
                                    (std::clamp(t.second, 0, 59) / 2));
}

// The length depends only on the name and on whether there is an extra at all. closeMember relies
// on this when it writes a zip64 header over one with a reserve.
std::string localHeader(const record& r, localExtra x) {
  bool z64 = x == localExtra::zip64;
  std::string h;
  h.reserve(kLocalSize + r.name.size() + kZip64LocalExtraSize);
  put32(h, kLocalSig);
  put16(h, z64 ? 45 : 20);
  put16(h, r.flags);
  put16(h, r.method);
  put16(h, r.time);
  put16(h, r.date);
  put32(h, r.crc);
  put32(h, z64 ? kMax32 : static_cast<std::uint32_t>(r.csize));
  put32(h, z64 ? kMax32 : static_cast<std::uint32_t>(r.usize));
  put16(h, static_cast<std::uint16_t>(r.name.size()));
  put16(h, x == localExtra::none ? 0 : static_cast<std::uint16_t>(kZip64LocalExtraSize));
  h += r.name;
  if (x != localExtra::none) {
    put16(h, z64 ? kZip64ExtraId : kReserveExtraId);
    // Counts the two 64-bit values only, not the id and this length field.
    put16(h, 16);
    put64(h, z64 ? r.usize : 0);
    put64(h, z64 ? r.csize : 0);
  }
  return h;
}

std::string centralHeader(const record& r) {
  // The zip64 extra lists only the values that overflow, in this fixed order, and readers match
  // them to the fields holding kMax32. A small member at offset 5 GiB therefore gets a single
  // 8-byte value, its offset.
  std::string extra;
  if (needs64(r.usize)) put64(extra, r.usize);
  if (needs64(r.csize)) put64(extra, r.csize);
  if (needs64(r.offset)) put64(extra, r.offset);
  if (!extra.empty()) {
    std::string f;
    put16(f, kZip64ExtraId);
    put16(f, static_cast<std::uint16_t>(extra.size()));
    extra = f + extra;
  }
  std::uint16_t version = extra.empty() ? 20 : 45;
  std::string h;
  h.reserve(kCentralSize + r.name.size() + extra.size());
  put32(h, kCentralSig);
  put16(h, static_cast<std::uint16_t>(0x0300 | version));  // made by: Unix, so the mode bits below apply
  put16(h, version);
  put16(h, r.flags);
  put16(h, r.method);
  put16(h, r.time);
  put16(h, r.date);
  put32(h, r.crc);
  put32(h, static_cast<std::uint32_t>(std::min<std::uint64_t>(r.csize, kMax32)));
  put32(h, static_cast<std::uint32_t>(std::min<std::uint64_t>(r.usize, kMax32)));
  put16(h, static_cast<std::uint16_t>(r.name.size()));
  put16(h, static_cast<std::uint16_t>(extra.size()));
  put16(h, 0);  // comment
  put16(h, 0);  // disk
  put16(h, 0);  // internal attributes
  // The upper half is the Unix mode, a directory with 0755 or a regular file with 0644; 0x10 is
  // the DOS directory attribute.
  put32(h, r.isDir ? (0040755u << 16) | 0x10 : (0100644u << 16));
  put32(h, static_cast<std::uint32_t>(std::min<std::uint64_t>(r.offset, kMax32)));
  h += r.name;
  h += extra;
  return h;
}

// Plain ASCII reads the same in any of the usual zip name encodings, so the flag is set only when
// some byte is 0x80 or above.
std::uint16_t nameFlags(std::string_view name) {
  bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? 0 : kFlagUtf8;
}

}  // namespace

// The file holds the first pos - buf.size() bytes of the archive and buf the rest. Once error is
// set the archive may be incomplete, and usable() turns down every further member.
struct writer::state {
  platform::file file;
  std::size_t cap = 64 * 1024;
  bool writeBehind = false;
  std::uint64_t behindFrom = 0;  // how far the file had grown at the last flush ahead
  struct writeBehindThread {
    std::mutex m;
    std::condition_variable changed;
    // A flag and not a count: requests made while a flush is running merge into one more flush.
    bool pending = false, stop = false;
    std::thread t;
  };
  std::unique_ptr<writeBehindThread> behind;
  std::string buf;        // bytes not yet written; they end at pos
  std::uint64_t pos = 0;  // logical size of the archive
  std::uint16_t time = 0, date = 0;
  std::vector<record> records;
  std::unordered_set<std::string> names;
  std::optional<Error> error;
  bool finished = false;

  // The member being streamed.
  bool inMember = false;
  bool curRaw = false;  // compressed bytes come from the caller
  record cur;
  localExtra curExtra = localExtra::none;
  std::optional<std::uint64_t> curHint;
  bool zInit = false;
  z_stream z{};
  std::vector<unsigned char> zout;

  ~state() {
    // The thread uses this state's file, so it has to be joined before the members are destroyed.
    stopBehind();
    if (zInit) deflateEnd(&z);
  }

  // Records the first failure for good. Failures that may leave the output half written go through
  // here; refused arguments do not, so the writer stays usable after them.
  Result<void> keep(Result<void> r) {
    if (!r && !error) error = r.error();
    return r;
  }

  Result<void> flush() {
    if (buf.empty()) return {};
    // The buffer is cleared only after the write succeeded, so the relation between pos and buf
    // also holds after a failure.
    TRY(file.writeAt(pos - buf.size(), buf));
    buf.clear();
    return {};
  }

  Result<void> emit(std::string_view bytes) {
    // Whatever is buffered must reach the file before a large chunk is written directly at pos.
    // With a cap of 65536, 60000 bytes buffered and 10000 coming in, the 60000 are written and the
    // 10000 start the new buffer.
    if (buf.size() + bytes.size() > cap) TRY(flush());
    if (bytes.size() >= cap) {
      TRY(file.writeAt(pos, bytes));
    } else {
      buf += bytes;
    }
    pos += bytes.size();
    // Counts only bytes already in the file, as buffered ones cannot be flushed to disk yet.
    if (writeBehind && pos - buf.size() >= behindFrom + kWriteBehindStep) {
      behindFrom = pos - buf.size();
      flushAhead();
    }
    return {};
  }

  // Asks the write-behind thread (started on first use) to put what is written so far on disk.
  void flushAhead() {
    if (!behind) {
      behind = std::make_unique<writeBehindThread>();
      try {
        behind->t = std::thread([this] { runBehind(); });
      } catch (...) {
        // Writing back early only spreads out the disk work, so without a thread the archive is
        // written the same way and no error is raised.
        behind.reset();
        writeBehind = false;
        return;
      }
    }
    {
      std::lock_guard lock(behind->m);
      behind->pending = true;
    }
    behind->changed.notify_one();
  }

  void runBehind() {
    for (;;) {
      {
        std::unique_lock lock(behind->m);
        behind->changed.wait(lock, [&] { return behind->pending || behind->stop; });
        if (behind->stop) return;
        // Cleared before the flush and under the lock, so a request arriving during the flush
        // leads to another one. The flush runs unlocked to keep emit() from waiting on the disk.
        behind->pending = false;
      }
      file.flushAhead();
    }
  }

  // Waits for a flush under way; called before the file is synced, closed or dropped.
  void stopBehind() {
    if (!behind) return;
    {
      std::lock_guard lock(behind->m);
      behind->stop = true;
    }
    behind->changed.notify_one();
    behind->t.join();
    // Dropping the object lets a later emit() start a new thread, for example after sync().
    behind.reset();
  }

  // Rewrites bytes already emitted (a local header).
  Result<void> patch(std::uint64_t at, std::string_view bytes) {
    // Three cases: bytes still in the buffer are replaced there, bytes in the file are
    // overwritten, and a range across the boundary is flushed first. With pos 1000 and 300 bytes
    // buffered the boundary is 700, so 50 bytes at 690 need the flush. The replacement must be as
    // long as the original, and pos does not move.
    std::uint64_t bufStart = pos - buf.size();
    if (at >= bufStart) {
      buf.replace(static_cast<std::size_t>(at - bufStart), bytes.size(), bytes);
      return {};
    }
    if (at + bytes.size() > bufStart) TRY(flush());
    return file.writeAt(at, bytes);
  }

  Result<void> usable() const {
    if (error) return fail(*error);
    if (finished) return fail("压缩包已写完，不能再添加成员");
    return {};
  }

  Result<void> checkName(std::string_view name) const {
    if (name.empty()) return fail("压缩包成员名称为空");
    // The headers store the name length in 16 bits.
    if (name.size() > kMax16) return fail("压缩包成员名称过长");
    if (names.contains(std::string(name))) return fail("压缩包成员重名：" + std::string(name));
    return {};
  }

  record newRecord(std::string_view name, std::uint16_t methodNumber) const {
    record r;
    r.name = std::string(name);
    r.method = methodNumber;
    r.flags = nameFlags(name);
    r.time = time;
    r.date = date;
    // Takes the current end of the archive as the header's position, so nothing may be emitted
    // between this call and the header.
    r.offset = pos;
    return r;
  }

  void commit(record r) {
    // The name has to be copied into the set before the record is moved away.
    names.insert(r.name);
    records.push_back(std::move(r));
  }

  // Patches the streamed member's local header with its final sizes and CRC and records it.
  Result<void> closeMember() {
    bool big = needs64(cur.usize) || needs64(cur.csize);
    localExtra x = curExtra;
    // No room was left for 64-bit sizes and the data already follows the header, so the member
    // cannot be saved. This happens when the size hint was far too small.
    if (big && x == localExtra::none) return keep(fail("压缩包成员超出预估大小，无法写入：" + cur.name));
    // The reserve becomes a real zip64 extra only when needed; a header that began as zip64 stays
    // so even if the sizes turn out small.
    if (x == localExtra::reserve && big) x = localExtra::zip64;
    TRY(keep(patch(cur.offset, localHeader(cur, x))));
    commit(std::move(cur));
    return {};
  }

  // A member whose bytes are all at hand (or copied from a stream of known length).
  Result<void> knownMember(record r) {
    // The header is final when written, so r must already carry its sizes and CRC.
    localExtra x = needs64(r.usize) || needs64(r.csize) ? localExtra::zip64 : localExtra::none;
    TRY(emit(localHeader(r, x)));
    return {};
  }
};

writer::writer(std::unique_ptr<state> s) : s_(std::move(s)) {}
writer::writer(writer&&) noexcept = default;
writer& writer::operator=(writer&&) noexcept = default;
writer::~writer() = default;

Result<writer> writer::create(const std::filesystem::path& p, writerOptions o) {
  auto s = std::make_unique<state>();
  s->file =
      TRY(platform::file::open(p, o.exclusive ? platform::openMode::createExclusive : platform::openMode::truncate));
  // Keeps very small or zero buffer sizes from turning every header into a write of its own.
  s->cap = std::max<std::size_t>(o.bufferSize, 512);
  s->writeBehind = o.writeBehind && platform::file::flushesAhead();
  s->buf.reserve(s->cap);
  dosTime(o.modified, s->time, s->date);
  return writer(std::move(s));
}

// Applies to members started afterwards, except those from copyRaw, which keep their source's
// times.
void writer::setModified(timestamp t) {
  dosTime(t, s_->time, s_->date);
}

Result<void> writer::status() const {
  if (s_->error) return fail(*s_->error);
  return {};
}

std::uint64_t writer::size() const {
  return s_->pos;
}
std::size_t writer::memberCount() const {
  return s_->records.size();
}

Result<void> writer::begin(std::string_view name, memberOptions o) {
  auto& s = *s_;
  TRY(s.usable());
  if (s.inMember) return fail("上一个压缩包成员尚未结束");
  TRY(s.checkName(name));
  bool deflate = o.method == compression::deflate;
  s.cur = s.newRecord(name, deflate ? 8 : 0);
  if (deflate) s.cur.flags |= o.level <= 1 ? 0x6 : (o.level >= 8 ? 0x2 : 0);  // speed hint bits, as zip tools set
  // Without a hint, room for 64-bit sizes is reserved. With one, a margin covers data that deflate
  // makes larger: a hint of 4 GiB - 4 MiB gains about 8 MiB, passes the 32-bit limit and starts as
  // zip64.
  if (!o.sizeHint)
    s.curExtra = localExtra::reserve;
  else
    s.curExtra = needs64(*o.sizeHint + *o.sizeHint / 512 + 4096) ? localExtra::zip64 : localExtra::none;
  s.curHint = o.sizeHint;
  if (deflate) {
    // The zlib state is allocated once and reused by later members. The reset comes before the
    // level change because deflateParams may otherwise try to compress input still pending from
    // before.
    if (!s.zInit) {
      // Negative window bits give raw deflate without the zlib header and trailer, as zip
      // requires.
      if (deflateInit2(&s.z, std::clamp(o.level, 0, 9), Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return fail("无法初始化压缩");
      s.zInit = true;
    } else if (deflateReset(&s.z) != Z_OK ||
               deflateParams(&s.z, std::clamp(o.level, 0, 9), Z_DEFAULT_STRATEGY) != Z_OK) {
      return fail("无法初始化压缩");
    }
    s.zout.resize(64 * 1024);
  }
  TRY(s.keep(s.emit(localHeader(s.cur, s.curExtra))));
  // Set only after the header went out, so a failed begin() leaves no member open.
  s.inMember = true;
  return {};
}

Result<void> writer::write(std::string_view bytes) {
  return write(bytes.data(), bytes.size());
}

Result<void> writer::write(const void* p, std::size_t n) {
  auto& s = *s_;
  TRY(s.usable());
  if (!s.inMember || s.curRaw) return fail("没有正在写入的压缩包成员");
  const auto* at = static_cast<const unsigned char*>(p);
  s.cur.crc = crc32Update(s.cur.crc, at, n);
  s.cur.usize += n;
  if (s.cur.method == 0) {
    s.cur.csize += n;
    return s.keep(s.emit(std::string_view(reinterpret_cast<const char*>(at), n)));
  }
  while (n > 0) {
    // avail_in is a 32-bit count, so larger inputs are fed in steps of at most 1 GiB.
    std::size_t k = std::min<std::size_t>(n, 1u << 30);
    s.z.next_in = const_cast<unsigned char*>(at);
    s.z.avail_in = static_cast<uInt>(k);
    // Runs until zlib has taken all the input; what it still holds back comes out in later calls
    // or in end().
    while (s.z.avail_in > 0) {
      s.z.next_out = s.zout.data();
      s.z.avail_out = static_cast<uInt>(s.zout.size());
      if (deflate(&s.z, Z_NO_FLUSH) == Z_STREAM_ERROR) return s.keep(fail("压缩失败"));
      std::size_t out = s.zout.size() - s.z.avail_out;
      s.cur.csize += out;
      TRY(s.keep(s.emit(std::string_view(reinterpret_cast<const char*>(s.zout.data()), out))));
    }
    at += k;
    n -= k;
  }
  return {};
}

Result<void> writer::end() {
  auto& s = *s_;
  TRY(s.usable());
  if (!s.inMember || s.curRaw) return fail("没有正在写入的压缩包成员");
  s.inMember = false;
  if (s.cur.method == 8) {
    s.z.next_in = nullptr;
    s.z.avail_in = 0;
    int rc = Z_OK;
    // Z_OK or Z_BUF_ERROR here means the output buffer filled up before the stream was complete,
    // so deflate is called again with an empty one.
    while (rc != Z_STREAM_END) {
      s.z.next_out = s.zout.data();
      s.z.avail_out = static_cast<uInt>(s.zout.size());
      rc = deflate(&s.z, Z_FINISH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return s.keep(fail("压缩失败"));
      std::size_t out = s.zout.size() - s.z.avail_out;
      s.cur.csize += out;
      TRY(s.keep(s.emit(std::string_view(reinterpret_cast<const char*>(s.zout.data()), out))));
    }
  }
  return s.closeMember();
}

Result<void> writer::beginRaw(std::string_view name, memberOptions o) {
  auto& s = *s_;
  TRY(s.usable());
  if (s.inMember) return fail("上一个压缩包成员尚未结束");
  TRY(s.checkName(name));
  // Raw members are marked as deflate whatever o.method says; the level only selects the hint
  // bits.
  s.cur = s.newRecord(name, 8);
  s.cur.flags |= o.level <= 1 ? 0x6 : (o.level >= 8 ? 0x2 : 0);
  if (!o.sizeHint)
    s.curExtra = localExtra::reserve;
  else
    s.curExtra = needs64(*o.sizeHint + *o.sizeHint / 512 + 4096) ? localExtra::zip64 : localExtra::none;
  s.curHint = o.sizeHint;
  TRY(s.keep(s.emit(localHeader(s.cur, s.curExtra))));
  s.inMember = true;
  s.curRaw = true;
  return {};
}

Result<void> writer::writeRaw(std::string_view compressed) {
  auto& s = *s_;
  TRY(s.usable());
  if (!s.inMember || !s.curRaw) return fail("没有正在写入的压缩包成员");
  // Only the compressed size can be counted here, so the caller keeps the CRC and uncompressed
  // size for endRaw. The bytes must end byte-aligned and without a final block, since endRaw
  // appends one.
  s.cur.csize += compressed.size();
  return s.keep(s.emit(compressed));
}

Result<void> writer::endRaw(std::uint32_t crc, std::uint64_t uncompressedSize) {
  auto& s = *s_;
  TRY(s.usable());
  if (!s.inMember || !s.curRaw) return fail("没有正在写入的压缩包成员");
  s.inMember = false;
  s.curRaw = false;
  // An empty final block with fixed codes: BFINAL=1, BTYPE=01, end-of-block code, padded to a byte.
  static constexpr char kFinalBlock[] = {0x03, 0x00};
  // The closing block belongs to the member's data, so the header must count its two bytes.
  s.cur.csize += sizeof kFinalBlock;
  TRY(s.keep(s.emit(std::string_view(kFinalBlock, sizeof kFinalBlock))));
  s.cur.crc = crc;
  s.cur.usize = uncompressedSize;
  return s.closeMember();
}

Result<void> writer::add(std::string_view name, std::string_view bytes, memberOptions o) {
  // The exact size is known, so it replaces any hint from the caller.
  o.sizeHint = bytes.size();
  TRY(begin(name, o));
  TRY(write(bytes));
  return end();
}

Result<void> writer::addFolder(std::string_view name) {
  auto& s = *s_;
  TRY(s.usable());
  if (s.inMember) return fail("上一个压缩包成员尚未结束");
  std::string n(name);
  // The slash marks a folder in a zip. It is added before the name check, so adding "a" and then
  // "a/" is caught as a duplicate.
  if (n.empty() || n.back() != '/') n += '/';
  TRY(s.checkName(n));
  record r = s.newRecord(n, 0);
  r.isDir = true;
  TRY(s.keep(s.knownMember(r)));
  s.commit(std::move(r));
  return {};
}

Result<void> writer::copyRaw(const reader& from, const entry& e) {
  return copyRaw(from, e, e.name);
}

Result<void> writer::copyRaw(const reader& from, const entry& e, std::string_view name) {
  auto& s = *s_;
  TRY(s.usable());
  if (s.inMember) return fail("上一个压缩包成员尚未结束");
  TRY(s.checkName(name));
  std::vector<char> chunk(64 * 1024);
  {
    // Decodes the whole member once just to check its size and CRC-32. This happens before
    // anything is emitted, so a damaged source member leaves this archive untouched and the writer
    // usable.
    auto check = TRY(from.open(e));
    while (TRY(check.read(chunk.data(), chunk.size())) > 0) {
    }
  }
  auto raw = TRY(from.openRaw(e));
  record r = s.newRecord(name, e.method);
  // The other source flags are not carried over: the UTF-8 flag follows the new name, and the
  // sizes stand in the header itself.
  r.flags |= e.flags & 0x6;  // deflate option bits
  r.time = e.modTime;
  r.date = e.modDate;
  r.crc = e.crc32;
  r.csize = e.compressedSize;
  r.usize = e.size;
  r.isDir = e.isDir;
  TRY(s.keep(s.knownMember(r)));
  std::uint64_t copied = 0;
  for (;;) {
    auto n = raw.read(chunk.data(), chunk.size());
    // The header is already out by now, so a read failure has to be kept and ends the use of this
    // writer.
    if (!n) return s.keep(fail(n.error()));
    if (*n == 0) break;
    copied += *n;
    TRY(s.keep(s.emit(std::string_view(chunk.data(), *n))));
  }
  // The header promised r.csize bytes; fewer would make it point readers past the member.
  if (copied != r.csize) return s.keep(fail("复制压缩包成员时大小不符：" + r.name));
  s.commit(std::move(r));
  return {};
}

Result<void> writer::finish(std::string_view comment) {
  auto& s = *s_;
  TRY(s.usable());
  if (s.inMember) return fail("上一个压缩包成员尚未结束");
  if (comment.size() > kMaxComment) return fail("压缩包注释过长");
  std::uint64_t cdStart = s.pos;
  for (const auto& r : s.records) TRY(s.keep(s.emit(centralHeader(r))));
  std::uint64_t cdSize = s.pos - cdStart;
  std::uint64_t count = s.records.size();
  std::string tail;
  // The classic end record has 16 bits for the count and 32 for the directory's size and position.
  // If any of them does not fit, a zip64 end record and its locator go in front, and the capped
  // values below send readers there. 65535 members are already enough.
  if (count >= kMax16 || needs64(cdSize) || needs64(cdStart)) {
    std::uint64_t at = s.pos;
    put32(tail, kEnd64Sig);
    // The record's size leaves out its 4-byte signature and this 8-byte field.
    put64(tail, kEnd64Size - 12);
    put16(tail, 0x0300 | 45);
    put16(tail, 45);
    put32(tail, 0);
    put32(tail, 0);
    put64(tail, count);
    put64(tail, count);
    put64(tail, cdSize);
    put64(tail, cdStart);
    put32(tail, kLocator64Sig);
    put32(tail, 0);
    // The locator gives the position of the zip64 end record, taken before the tail is emitted.
    put64(tail, at);
    put32(tail, 1);
  }
  put32(tail, kEndSig);
  put16(tail, 0);
  put16(tail, 0);
  put16(tail, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, kMax16)));
  put16(tail, static_cast<std::uint16_t>(std::min<std::uint64_t>(count, kMax16)));
  put32(tail, static_cast<std::uint32_t>(std::min<std::uint64_t>(cdSize, kMax32)));
  put32(tail, static_cast<std::uint32_t>(std::min<std::uint64_t>(cdStart, kMax32)));
  put16(tail, static_cast<std::uint16_t>(comment.size()));
  tail += comment;
  TRY(s.keep(s.emit(tail)));
  TRY(s.keep(s.flush()));
  s.finished = true;
  return {};
}

Result<void> writer::sync() {
  auto& s = *s_;
  // Joined even when an error is stored, so no flush is running while the file is synced.
  s.stopBehind();
  if (s.error) return fail(*s.error);
  TRY(s.keep(s.flush()));
  return s.keep(s.file.sync());
}

// Closes the file even after an earlier error, and then reports that error. It does not call
// finish(), without which the file has no central directory.
Result<void> writer::close() {
  auto& s = *s_;
  s.stopBehind();
  if (s.error) {
    (void)s.file.close();
    return fail(*s.error);
  }
  TRY(s.keep(s.flush()));
  return s.keep(s.file.close());
}

struct pieceDeflater::state {
  engine with = engine::zlib;
  z_stream z{};
  bool zInit = false;
#ifdef SF_HAVE_ISAL
  isal_zstream iz{};
  std::vector<std::uint8_t> levelBuf;
#endif
  int level = kFastest;
  bool open = false;
  output out;
  std::uint32_t crc = 0;
  std::uint64_t usize = 0;
  std::uint64_t csize = 0;
  std::vector<unsigned char> zout = std::vector<unsigned char>(256 * 1024);

  ~state() {
    if (zInit) deflateEnd(&z);
  }

  // Starts a fresh stream for a piece.
  bool restart() {
#ifdef SF_HAVE_ISAL
    if (with == engine::isal) {
      // This call resets the whole stream structure, including the level and its buffer, so they
      // are set again for each piece.
      isal_deflate_init(&iz);
      iz.level = 1;
      iz.level_buf = levelBuf.data();
      iz.level_buf_size = static_cast<std::uint32_t>(levelBuf.size());
      iz.gzip_flag = IGZIP_DEFLATE;
      iz.end_of_stream = 0;
      return true;
    }
#endif
    return deflateReset(&z) == Z_OK;
  }

  // Feeds n bytes (any length, nullptr with 0 to flush only) with the given flush mode.
  Result<void> feed(const unsigned char* at, std::size_t n, bool fullFlush) {
    // Runs at least once, so that end() can flush with no input. Only the last chunk carries the
    // flush: 2.5 GiB go in as 1, 1 and 0.5 GiB, and the first two are fed without it.
    do {
      std::size_t k = std::min<std::size_t>(n, 1u << 30);
#ifdef SF_HAVE_ISAL
      if (with == engine::isal) {
        iz.next_in = const_cast<unsigned char*>(at);
        iz.avail_in = static_cast<std::uint32_t>(k);
        TRY(pumpIsal(fullFlush && k == n ? FULL_FLUSH : NO_FLUSH));
      } else
#endif
      {
        z.next_in = const_cast<unsigned char*>(at);
        z.avail_in = static_cast<uInt>(k);
        TRY(pump(fullFlush && k == n ? Z_FULL_FLUSH : Z_NO_FLUSH));
      }
      at += k;
      n -= k;
    } while (n > 0);
    return {};
  }

#ifdef SF_HAVE_ISAL
  Result<void> pumpIsal(int flush) {
    iz.flush = static_cast<std::uint16_t>(flush);
    for (;;) {
      iz.next_out = zout.data();
      iz.avail_out = static_cast<std::uint32_t>(zout.size());
      if (isal::deflate(&iz) != COMP_OK) return fail("压缩失败");
      std::size_t n = zout.size() - iz.avail_out;
      if (n > 0) {
        csize += n;
        TRY(out(std::string_view(reinterpret_cast<const char*>(zout.data()), n)));
      }
      // As with zlib: room left in the output and no input left means everything asked for is out.
      if (iz.avail_out > 0 && iz.avail_in == 0) return {};
    }
  }
#endif

  // Runs deflate over the pending input with the given flush mode, handing every output chunk on.
  Result<void> pump(int flush) {
    for (;;) {
      z.next_out = zout.data();
      z.avail_out = static_cast<uInt>(zout.size());
      // Z_BUF_ERROR is no failure here: if the previous round filled the output exactly, this one
      // may have nothing left to give, and the check below then ends the loop.
      int rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) return fail("压缩失败");
      std::size_t n = zout.size() - z.avail_out;
      if (n > 0) {
        csize += n;
        TRY(out(std::string_view(reinterpret_cast<const char*>(zout.data()), n)));
      }
      // Done when deflate left room in the output and has no input left.
      if (z.avail_out > 0 && z.avail_in == 0) return {};
    }
  }
};

pieceDeflater::pieceDeflater(std::unique_ptr<state> s) : s_(std::move(s)) {}
pieceDeflater::pieceDeflater(pieceDeflater&&) noexcept = default;
pieceDeflater& pieceDeflater::operator=(pieceDeflater&&) noexcept = default;
pieceDeflater::~pieceDeflater() = default;

Result<pieceDeflater> pieceDeflater::create(int level, engine with) {
  auto s = std::make_unique<state>();
  s->level = std::clamp(level, 0, 9);
  s->with = with;
#ifdef SF_HAVE_ISAL
  // The streaming encoder at ISA-L's fastest level that keeps a full window; other levels stay with zlib.
  if (with == engine::isal) {
    // ISA-L leaves the working memory for its level to the caller; it lives in the state because
    // every piece uses it. The level passed to create() has no effect on this engine.
    s->levelBuf.resize(ISAL_DEF_LVL1_DEFAULT);
    return pieceDeflater(std::move(s));
  }
#endif
  if (with != engine::zlib) return fail("无法初始化压缩");
  if (deflateInit2(&s->z, s->level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return fail("无法初始化压缩");
  s->zInit = true;
  return pieceDeflater(std::move(s));
}

Result<void> pieceDeflater::begin(output out) {
  auto& s = *s_;
  if (s.open) return fail("上一段压缩尚未结束");
  // A fresh stream per piece: nothing refers back to an earlier piece.
  if (!s.restart()) return fail("无法初始化压缩");
  s.out = std::move(out);
  // The totals are cleared here and not in end(), so crc(), size() and compressedSize() describe
  // the last piece until the next one begins.
  s.crc = 0;
  s.usize = 0;
  s.csize = 0;
  s.open = true;
  return {};
}

Result<void> pieceDeflater::write(std::string_view bytes) {
  auto& s = *s_;
  if (!s.open) return fail("没有正在压缩的数据段");
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  s.crc = crc32Update(s.crc, at, n);
  s.usize += n;
  if (n == 0) return {};
  return s.feed(at, n, false);
}

Result<void> pieceDeflater::end() {
  auto& s = *s_;
  if (!s.open) return fail("没有正在压缩的数据段");
  // Closed before the flush, so a new piece can begin even if this one fails.
  s.open = false;
  // The full flush ends the piece on a byte boundary without a final block, so further pieces or
  // endRaw's closing block can follow directly.
  auto r = s.feed(nullptr, 0, true);
  // Releases the callback and whatever it captured.
  s.out = nullptr;
  return r;
}

std::uint32_t pieceDeflater::crc() const {
  return s_->crc;
}
std::uint64_t pieceDeflater::size() const {
  return s_->usize;
}
std::uint64_t pieceDeflater::compressedSize() const {
  return s_->csize;
}

// Passing an earlier result as crc continues it over the next bytes.
std::uint32_t crc32Of(std::string_view bytes, std::uint32_t crc) {
  return crc32Update(crc, bytes.data(), bytes.size());
}

std::uint32_t crc32Combine(std::uint32_t crcA, std::uint32_t crcB, std::uint64_t lengthB) {
  // zlib takes a z_off_t, 32 bits on Windows. Combining is linear, so A is shifted over B's length in
  // steps (combining with a zero CRC shifts only) and B's CRC added last.
  constexpr std::uint64_t kStep = 1u << 30;
  // For a 3 GiB B the loop shifts twice by 1 GiB, and the last call covers the remaining 1 GiB and
  // brings in crcB.
  uLong c = crcA;
  while (lengthB > kStep) {
    c = crc32_combine(c, 0, static_cast<z_off_t>(kStep));
    lengthB -= kStep;
  }
  return static_cast<std::uint32_t>(crc32_combine(c, crcB, static_cast<z_off_t>(lengthB)));
}

}  // namespace sf::zip
