/*
 * Opens a zip archive by locating its end records, walking the central directory and checking that
 * members lie inside the file without overlapping, then hands out streams over single members. The
 * state built while opening serves the later calls: entries in directory order, a byte limit for
 * each, and a name index that points into the entries. Opening a member reads its local header and
 * compares it with the directory before makeStream gets the data offset. Sizes and offsets come
 * from the file, so bounds are tested by subtraction in an order that cannot wrap.
 */
#include "zip/reader.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "zip/format.h"

namespace sf::zip {

using namespace detail;

namespace {

// Far above any archive we handle; keeps a hostile directory from driving memory use.
constexpr std::uint64_t kMaxEntries = 1'000'000;

std::unexpected<Error> corrupt(std::string_view what) {
  return fail(errorKind::corrupt, "压缩包已损坏：" + std::string(what));
}

// Turns a short read into a corrupt error, so callers can use the whole buffer on success.
Result<void> readExact(source& src, std::uint64_t offset, void* buf, std::size_t n) {
  auto got = TRY(src.readAt(offset, buf, n));
  if (got != n) return corrupt("读取时遇到意外的文件结尾");
  return {};
}

// Sequential reads over the central directory through one buffer.
class cursor {
 public:
  cursor(source& src, std::uint64_t begin, std::uint64_t end) : src_(src), pos_(begin), end_(end) {}

  // Counts the bytes still in the file range plus those buffered but not yet taken.
  std::uint64_t left() const { return end_ - pos_ + (buf_.size() - at_); }

  // The next n bytes, or an error when the directory ends before them.
  Result<const unsigned char*> take(std::size_t n) {
    // Refilling moves the unread tail to the front, so a record split across two reads becomes
    // contiguous. It also means that a pointer returned by an earlier take is invalid after the
    // next one.
    if (buf_.size() - at_ < n) {
      if (left() < n) return corrupt("中央目录被截断");
      buf_.erase(0, at_);
      at_ = 0;
      // Reads ahead up to 64 KiB but not past the directory's end. With 10 bytes buffered and 46
      // asked for, it fetches 65536 more, or whatever is left; the check above ensures that this
      // is enough.
      std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(end_ - pos_, std::max<std::size_t>(n, kChunk)));
      std::size_t old = buf_.size();
      buf_.resize(old + want);
      TRY(readExact(src_, pos_, buf_.data() + old, want));
      pos_ += want;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(buf_.data() + at_);
    at_ += n;
    return p;
  }

 private:
  static constexpr std::size_t kChunk = 64 * 1024;
  source& src_;
  std::uint64_t pos_;
  std::uint64_t end_;
  std::string buf_;
  std::size_t at_ = 0;
};

struct directory {
  std::uint64_t count = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t recordStart = 0;  // where the end records begin; the directory must end before it
};

// Finds the end of central directory record (and the zip64 one when present).
Result<directory> findDirectory(source& src) {
  std::uint64_t fileSize = src.size();
  if (fileSize < kEndSize) return fail(errorKind::corrupt, "不是有效的 zip 压缩包：文件太小");
  // The end record is 22 bytes plus a comment of at most 65535, so the last 65557 bytes must
  // contain it.
  std::size_t tailLen = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, kEndSize + kMaxComment));
  std::uint64_t tailStart = fileSize - tailLen;
  std::string tail(tailLen, '\0');
  TRY(readExact(src, tailStart, tail.data(), tailLen));

  // Prefer a record whose comment reaches exactly the end of the file; a comment can hold a fake signature.
  std::optional<std::size_t> found, fitting;
  // Scans backwards from the last position where a whole record fits. In a 22-byte file the loop
  // tests just i = 0.
  for (std::size_t i = tailLen - kEndSize + 1; i-- > 0;) {
    if (get32(tail.data() + i) != kEndSig) continue;
    std::size_t end = i + kEndSize + get16(tail.data() + i + 20);
    if (end == tailLen) {
      found = i;
      break;
    }
    // Fallback for files with extra bytes after the archive: the candidate nearest the end whose
    // comment still fits.
    if (end <= tailLen && !fitting) fitting = i;
  }
  if (!found) found = fitting;
  if (!found) return fail(errorKind::corrupt, "不是有效的 zip 压缩包：找不到目录结尾记录");

  const char* e = tail.data() + *found;
  std::uint64_t endPos = tailStart + *found;
  directory d;
  std::uint16_t disk = get16(e + 4), cdDisk = get16(e + 6);
  d.count = get16(e + 10);
  std::uint16_t countHere = get16(e + 8);
  d.size = get32(e + 12);
  d.offset = get32(e + 16);
  d.recordStart = endPos;

  bool zip64 = false;
  // A zip64 locator, if there is one, sits directly before the end record.
  if (endPos >= kLocator64Size) {
    unsigned char loc[kLocator64Size];
    TRY(readExact(src, endPos - kLocator64Size, loc, sizeof loc));
    if (get32(loc) == kLocator64Sig) {
      std::uint64_t at = get64(loc + 8);
      // The first test keeps the subtraction in the second from wrapping; together they require a
      // whole zip64 record between its stated position and the locator.
      if (at > endPos - kLocator64Size || endPos - kLocator64Size - at < kEnd64Size)
        return corrupt("zip64 目录结尾记录位置无效");
      unsigned char r[kEnd64Size];
      TRY(readExact(src, at, r, sizeof r));
      if (get32(r) != kEnd64Sig) return corrupt("zip64 目录结尾记录签名错误");
      if (get32(r + 16) != 0 || get32(r + 20) != 0 || get32(loc + 4) != 0)
        return fail(errorKind::unsupported, "不支持分卷压缩包");
      std::uint64_t here64 = get64(r + 24);
      // The 64-bit values replace the short ones outright, and the directory must now end before
      // the zip64 record instead of the end record.
      d.count = get64(r + 32);
      d.size = get64(r + 40);
      d.offset = get64(r + 48);
      d.recordStart = at;
      zip64 = true;
      if (here64 != d.count) return fail(errorKind::unsupported, "不支持分卷压缩包");
    }
  }
  // Skipped for zip64, where the short fields may hold 0xffff as a marker instead of real numbers.
  if (!zip64 && (disk != 0 || cdDisk != 0 || countHere != d.count))
    return fail(errorKind::unsupported, "不支持分卷压缩包");

  // Compares with the room left instead of adding offset and size, since that sum could wrap
  // around.
  if (d.offset > d.recordStart || d.size > d.recordStart - d.offset) return corrupt("中央目录超出文件范围");
  // A record takes at least 46 bytes, so a 460-byte directory cannot hold more than 10. This
  // bounds the count before memory is reserved for it.
  if (d.count > d.size / kCentralSize) return corrupt("中央目录被截断");
  if (d.count > kMaxEntries) return fail(errorKind::unsupported, "压缩包成员过多");
  return d;
}

// Applies the zip64 extended information field to the values that overflowed 32 bits.
Result<void> applyZip64(entry& e, const unsigned char* extra, std::size_t len, bool sizeMax, bool csizeMax,
                        bool offsetMax) {
  std::size_t p = 0;
  while (p + 4 <= len) {
    std::uint16_t id = get16(extra + p), n = get16(extra + p + 2);
    if (p + 4 + n > len) break;  // writers leave odd padding; the fields we need were checked below
    if (id == kZip64ExtraId) {
      const unsigned char* f = extra + p + 4;
      // The field holds just the values that overflowed, in fixed order. If size and offset did,
      // 16 bytes are needed and the offset is read from the second eight.
      std::size_t need = 8 * (sizeMax + csizeMax + offsetMax);
      if (n < need) return corrupt("zip64 扩展字段不完整");
      if (sizeMax) e.size = get64(f), f += 8;
      if (csizeMax) e.compressedSize = get64(f), f += 8;
      if (offsetMax) e.localHeaderOffset = get64(f);
      return {};
    }
    p += 4 + n;
  }
  // Without a zip64 field the 32-bit values stand, even 0xffffffff, and the bounds checks in open
  // judge them.
  return {};
}

}  // namespace

struct reader::state {
  std::shared_ptr<source> src;
  std::vector<entry> entries;
  std::vector<std::uint64_t> limits;  // per entry: where the next member (or the directory) begins
  // Keys are views of the names in entries, so that vector must be complete before this is filled
  // and stay unchanged afterwards.
  std::unordered_map<std::string_view, std::size_t> byName;
};

reader::reader(std::unique_ptr<state> s) : s_(std::move(s)) {}
reader::reader(reader&&) noexcept = default;
reader& reader::operator=(reader&&) noexcept = default;
reader::~reader() = default;

Result<reader> reader::open(const std::filesystem::path& p) {
  return open(TRY(fileSource(p)));
}

Result<reader> reader::open(std::shared_ptr<source> src) {
  auto d = TRY(findDirectory(*src));
  auto s = std::make_unique<state>();
  s->src = src;
  s->entries.reserve(static_cast<std::size_t>(d.count));
  cursor c(*src, d.offset, d.offset + d.size);
  for (std::uint64_t i = 0; i < d.count; ++i) {
    const unsigned char* h = TRY(c.take(kCentralSize));
    if (get32(h) != kCentralSig) return corrupt("中央目录记录签名错误");
    entry e;
    e.flags = get16(h + 8);
    e.method = get16(h + 10);
    e.modTime = get16(h + 12);
    e.modDate = get16(h + 14);
    e.crc32 = get32(h + 16);
    e.compressedSize = get32(h + 20);
    e.size = get32(h + 24);
    std::size_t nameLen = get16(h + 28), extraLen = get16(h + 30), commentLen = get16(h + 32);
    e.localHeaderOffset = get32(h + 42);
    bool sizeMax = e.size == kMax32, csizeMax = e.compressedSize == kMax32, offsetMax = e.localHeaderOffset == kMax32;
    // This take may move the buffer, so the fields needed from h are copied before it. Name, extra
    // field and comment are taken in one go to lie side by side.
    const unsigned char* v = TRY(c.take(nameLen + extraLen + commentLen));
    e.name.assign(reinterpret_cast<const char*>(v), nameLen);
    TRY(applyZip64(e, v + nameLen, extraLen, sizeMax, csizeMax, offsetMax));
    e.isDir = !e.name.empty() && e.name.back() == '/';
    // Each test makes the next one's subtraction valid. They also bound compressedSize, so the sum
    // in the overlap check below cannot overflow.
    if (e.localHeaderOffset > d.offset || d.offset - e.localHeaderOffset < kLocalSize ||
        e.compressedSize > d.offset - e.localHeaderOffset - kLocalSize)
      return corrupt("成员位置超出文件范围：" + e.name);
    s->entries.push_back(std::move(e));
  }
  // Bytes left over mean that the declared count is lower than what the directory's size covers.
  if (c.left() != 0) return corrupt("中央目录的记录数与大小不符");

  // Members may not share bytes: sorted by offset, each header plus data ends before the next begins.
  auto& es = s->entries;
  std::vector<std::size_t> order(es.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return es[a].localHeaderOffset < es[b].localHeaderOffset; });
  // The member with the highest offset keeps the directory's start as its limit; the others get
  // the offset of their successor.
  s->limits.assign(es.size(), d.offset);
  for (std::size_t k = 0; k + 1 < order.size(); ++k) {
    const entry& a = es[order[k]];
    std::uint64_t next = es[order[k + 1]].localHeaderOffset;
    // Members at 0 and 100 with 80 compressed bytes in the first fail, as 100 < 30 + 80. Equal
    // offsets fail too. Local name and extra lengths are not known yet; locateData checks them
    // against the limit.
    if (next - a.localHeaderOffset < kLocalSize + a.compressedSize) return corrupt("成员数据相互重叠：" + a.name);
    s->limits[order[k]] = next;
  }

  for (std::size_t i = 0; i < es.size(); ++i) {
    // emplace leaves an existing key alone, so the index keeps the first entry of a name and later
    // ones are marked.
    auto [it, fresh] = s->byName.emplace(es[i].name, i);
    if (!fresh) es[i].duplicate = true;
  }
  return reader(std::move(s));
}

const std::vector<entry>& reader::entries() const {
  return s_->entries;
}

const entry* reader::find(std::string_view name) const {
  auto it = s_->byName.find(name);
  return it == s_->byName.end() ? nullptr : &s_->entries[it->second];
}

std::vector<std::string> reader::duplicates() const {
  std::vector<std::string> out;
  for (const auto& e : s_->entries)
    if (e.duplicate && std::find(out.begin(), out.end(), e.name) == out.end()) out.push_back(e.name);
  return out;
}

std::uint64_t reader::archiveSize() const {
  return s_->src->size();
}

namespace {

Result<std::uint64_t> locateData(source& src, const entry& e, std::uint64_t limit) {
  if ((e.flags & (kFlagEncrypted | kFlagStrongEncryption | kFlagMaskedHeaders)) != 0)
    return fail(errorKind::unsupported, "压缩包成员已加密，无法读取：" + e.name);
  if (e.method != static_cast<std::uint16_t>(method::stored) && e.method != static_cast<std::uint16_t>(method::deflate))
    return fail(errorKind::unsupported,
                "压缩包成员使用了不支持的压缩方式（" + std::to_string(e.method) + "）：" + e.name);
  unsigned char h[kLocalSize];
  TRY(readExact(src, e.localHeaderOffset, h, sizeof h));
  if (get32(h) != kLocalSig) return corrupt("本地文件头签名错误：" + e.name);
  std::size_t nameLen = get16(h + 26), extraLen = get16(h + 28);
  // Of the flags, only the encryption bit has to agree with the directory.
  if (get16(h + 8) != e.method || ((get16(h + 6) ^ e.flags) & kFlagEncrypted) != 0)
    return corrupt("本地文件头与中央目录不一致：" + e.name);
  // Uses the local header's own lengths, because its extra field may differ from the directory's.
  // With offset 0, an 8-byte name and 20 bytes of extra, data starts at 58.
  std::uint64_t data = e.localHeaderOffset + kLocalSize + nameLen + extraLen;
  if (data > limit || limit - data < e.compressedSize) return corrupt("成员数据超出边界：" + e.name);
  // Comparing lengths first avoids allocating and reading a name that cannot match.
  if (nameLen != e.name.size()) return corrupt("本地文件头与中央目录不一致：" + e.name);
  std::string name(nameLen, '\0');
  TRY(readExact(src, e.localHeaderOffset + kLocalSize, name.data(), nameLen));
  if (name != e.name) return corrupt("本地文件头与中央目录不一致：" + e.name);
  return data;
}

}  // namespace

Result<memberReader> reader::open(const entry& e, engine with) const {
  // The index is derived from the entry's address, so callers must pass a reference into
  // entries(), not a copy.
  std::size_t i = static_cast<std::size_t>(&e - s_->entries.data());
  if (i >= s_->entries.size()) return fail("压缩包成员不属于这个压缩包：" + e.name);
  auto data = TRY(locateData(*s_->src, e, s_->limits[i]));
  // Stored data is not transformed, so differing sizes can be refused before anything is read.
  if (e.method == static_cast<std::uint16_t>(method::stored) && e.compressedSize != e.size)
    return corrupt("存储成员的大小不一致：" + e.name);
  return detail::makeStream(s_->src, e, data, streamKind::decoded, with);
}

Result<memberReader> reader::openRaw(const entry& e) const {
  std::size_t i = static_cast<std::size_t>(&e - s_->entries.data());
  if (i >= s_->entries.size()) return fail("压缩包成员不属于这个压缩包：" + e.name);
  auto data = TRY(locateData(*s_->src, e, s_->limits[i]));
  return detail::makeStream(s_->src, e, data, streamKind::raw, engine::zlib);
}

Result<std::uint64_t> reader::dataOffset(const entry& e) const {
  std::size_t i = static_cast<std::size_t>(&e - s_->entries.data());
  if (i >= s_->entries.size()) return fail("压缩包成员不属于这个压缩包：" + e.name);
  return locateData(*s_->src, e, s_->limits[i]);
}

Result<std::size_t> reader::readAt(std::uint64_t offset, void* buf, std::size_t n) const {
  return s_->src->readAt(offset, buf, n);
}

Result<std::string> reader::readAll(const entry& e, std::uint64_t limit) const {
  if (e.size > limit) return fail(errorKind::tooLarge, "压缩包成员超出读取上限：" + e.name);
  auto m = TRY(open(e));
  std::string out;
  // The declared size is unproven, so at most 1 MiB is reserved up front; the string grows as data
  // really arrives.
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(e.size, 1u << 20)));
  // The extra byte gives an empty member a 1-byte buffer, so read is still asked for data and can
  // report the end or an error.
  std::string chunk(std::min<std::uint64_t>(e.size + 1, 64 * 1024), '\0');
  for (;;) {
    std::size_t n = TRY(m.read(chunk.data(), chunk.size()));
    if (n == 0) break;
    out.append(chunk.data(), n);
  }
  return out;
}

std::vector<std::vector<std::size_t>> collisions(const std::vector<entry>& entries,
                                                 const std::function<std::string(std::string_view)>& fold) {
  std::unordered_map<std::string, std::size_t> group;
  std::vector<std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A new key gets the number of the group about to be added, a known key keeps its own. Under
    // asciiLower, "a", "B", "A" give {0, 2} and {1}, and the single one is dropped below.
    auto [it, fresh] = group.emplace(fold(entries[i].name), groups.size());
    if (fresh) groups.emplace_back();
    groups[it->second].push_back(i);
  }
  std::erase_if(groups, [](const auto& g) { return g.size() < 2; });
  return groups;
}

// Bytes outside A to Z pass through unchanged, so UTF-8 sequences stay intact but are not
// case-folded.
std::string asciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace sf::zip
