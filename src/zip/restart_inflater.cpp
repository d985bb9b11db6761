#include "zip/restart_inflater.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/buffer.h"
#include "zip/inflater.h"
#include "zip/ordered_pool.h"
#include "zip/writer.h"

namespace sf::zip {
namespace {

// Restart points are grouped into runs of about this many uncompressed bytes, one run per worker task.
constexpr std::uint64_t kRunTarget = 1 << 20;
// A single point covering more than this is not split; such points go the sequential way.
constexpr std::uint64_t kRunLimit = 16 << 20;
constexpr std::size_t kSlotsPerThread = 2;

std::unexpected<Error> corrupt(const entry& e, std::string_view what) {
  return fail(errorKind::corrupt, "压缩包已损坏：" + std::string(what) + "：" + e.name);
}

struct run {
  std::uint64_t from = 0, to = 0;  // compressed bytes, relative to the member's data
  std::uint64_t size = 0;          // uncompressed bytes
};

// Groups the points into runs; empty when the points do not describe this member.
std::vector<run> runsOf(const entry& e, std::span<const restart> points) {
  std::vector<run> runs;
  if (points.empty() || points.front().offset != 0) return {};
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const restart& p = points[i];
    const std::uint64_t end = i + 1 < points.size() ? points[i + 1].offset : e.compressedSize;
    if (end < p.offset || end > e.compressedSize || p.size > kRunLimit) return {};
    // More compressed bytes than deflate ever spends on this many: not a point of this member.
    if (end - p.offset > p.size + p.size / 4 + 1024) return {};
    total += p.size;
    if (runs.empty() || runs.back().size >= kRunTarget || runs.back().size + p.size > kRunLimit)
      runs.push_back({p.offset, end, 0});
    runs.back().to = end;
    runs.back().size += p.size;
  }
  if (total != e.size) return {};
  return runs;
}

struct slot {
  base::byteBuffer in, out;
  run r;
  bool last = false;
  std::uint32_t crc = 0;
  std::optional<Error> error;
};

using stream = std::unique_ptr<inflater>;

// Inflates one run from a fresh state and checks that it ends exactly where it should.
void decode(stream& st, const entry& e, slot& s) {
  s.error.reset();
  if (!st->reset()) {
    s.error = Error{"无法初始化解压：" + e.name, 0, errorKind::corrupt};
    return;
  }
  const std::size_t size = static_cast<std::size_t>(s.r.size);
  // One byte of spare room shows a run that decodes to more than noted.
  s.out.resize(size + 1);
  const unsigned char* in = s.in.data();
  std::size_t inLeft = static_cast<std::size_t>(s.r.to - s.r.from);
  unsigned char* out = s.out.data();
  std::size_t room = size + 1;
  const inflater::status rc = st->run(in, inLeft, out, room);
  const std::size_t produced = size + 1 - room;
  auto bad = [&](std::string_view what) { s.error = corrupt(e, what).error(); };
  if (rc == inflater::status::bad)
    bad("压缩数据无效");
  else if (produced != size)
    bad("解压后的大小与声明不符");
  else if (inLeft != 0)
    bad("压缩数据无效");
  else if (s.last ? rc != inflater::status::end : (rc == inflater::status::end || !st->betweenBlocks()))
    // Between runs the decoder must stand at a block boundary, byte-aligned, before the final block.
    bad("压缩数据无效");
  else
    s.crc = crc32Update(0, s.out.data(), size);
}

// The slots of one member's runs and the workers that decode them.
struct pool {
  const entry& e;
  std::vector<slot> slots;
  orderedPool<stream> workers;  // after the slots: joined before they go

  explicit pool(const entry& entry) : e(entry) {}

  Result<void> start(std::size_t threads, engine with) {
    std::vector<std::unique_ptr<stream>> streams;
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
      auto st = std::make_unique<stream>(inflater::make(with));
      if (!*st) return fail(errorKind::corrupt, "无法初始化解压：" + e.name);
      streams.push_back(std::move(st));
    }
    slots.resize(std::max<std::size_t>(threads, 1) * kSlotsPerThread);
    workers.start(std::move(streams), threads, slots.size(),
                  [this](stream& st, std::size_t k) { decode(st, e, slots[k]); });
    return {};
  }
  void submit(std::size_t k) { workers.submit(k); }
  void waitFor(std::size_t k) { workers.waitFor(k); }
};

Result<void> sequential(const reader& r, const entry& e, const inflateOutput& out, engine with) {
  auto m = TRY(r.open(e, with));
  std::vector<char> buf(256 * 1024);
  for (;;) {
    std::size_t n = TRY(m.read(buf.data(), buf.size()));
    if (n == 0) return {};
    TRY(out(std::string_view(buf.data(), n)));
  }
}

}  // namespace

Result<void> inflateFrom(const reader& r, const entry& e, std::span<const restart> points, const inflateOutput& out,
                         std::size_t threads, engine with) {
  if (e.method != static_cast<std::uint16_t>(method::deflate)) return sequential(r, e, out, with);
  const std::vector<run> runs = runsOf(e, points);
  if (runs.empty()) return sequential(r, e, out, with);
  const std::uint64_t data = TRY(r.dataOffset(e));

  pool p(e);
  TRY(p.start(threads, with));
  const std::size_t slots = p.slots.size();
  std::size_t submitted = 0, delivered = 0;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::optional<Error> error;
  // Runs are read (on this thread: one reader of the archive at a time) and handed out in order, and
  // delivered in order; slot k % slots holds run k.
  while (!error && delivered < runs.size()) {
    while (submitted < runs.size() && submitted - delivered < slots) {
      slot& s = p.slots[submitted % slots];
      s.r = runs[submitted];
      s.last = submitted + 1 == runs.size();
      const std::size_t n = static_cast<std::size_t>(s.r.to - s.r.from);
      s.in.resize(std::max<std::size_t>(n, 1));
      auto got = r.readAt(data + s.r.from, s.in.data(), n);
      if (!got) {
        error = got.error();
        break;
      }
      if (*got != n) {
        error = corrupt(e, "成员数据被截断").error();
        break;
      }
      p.submit(submitted % slots);
      ++submitted;
    }
    if (error) break;
    slot& s = p.slots[delivered % slots];
    p.waitFor(delivered % slots);
    ++delivered;
    if (s.error) {
      error = s.error;
      break;
    }
    crc = size == 0 ? s.crc : crc32Combine(crc, s.crc, s.r.size);
    size += s.r.size;
    if (auto o = out(std::string_view(reinterpret_cast<const char*>(s.out.data()), s.r.size)); !o) error = o.error();
  }
  // Runs still with a worker use the slots: wait for them before the slots go.
  for (; delivered < submitted; ++delivered) p.waitFor(delivered % slots);
  if (error) return fail(*error);
  if (size != e.size) return corrupt(e, "解压后的大小与声明不符");
  if (crc != e.crc32) return corrupt(e, "CRC-32 校验失败");
  return {};
}

}  // namespace sf::zip

namespace sf::zip {

struct runChecker::state {
  struct pendingRun {
    std::uint64_t from = 0;
    std::optional<std::uint64_t> to;  // known once the next run's point is
    std::uint64_t size = 0;
  };

  entry info;  // only its name until finish
  inflateOutput out;
  pool p;
  std::deque<pendingRun> runs;        // not yet submitted, in order; the last one may still grow
  std::vector<unsigned char> buffer;  // the bytes from runs.front().from on
  std::uint64_t received = 0;         // compressed bytes handed over
  std::uint64_t lastPoint = 0;
  bool anyPoint = false;
  std::uint64_t checkedBytes = 0;  // compressed bytes submitted, and their CRC-32
  std::uint32_t checkedCrc = 0;
  std::optional<Error> error;  // the caller's side

  // Decoded runs are handed to `out` in order by a thread of their own, so the caller never waits for
  // `out`; without that thread the caller hands them on itself when it needs a slot.
  std::mutex m;
  std::condition_variable changed;
  std::size_t submitted = 0, delivered = 0;  // guarded by m
  bool closing = false;                      // guarded by m
  std::optional<Error> outError;             // the first failure delivering, guarded by m
  std::uint64_t size = 0;                    // uncompressed bytes delivered, and their CRC-32 (the delivering side's)
  std::uint32_t crc = 0;
  std::thread deliverer;

  explicit state(std::string name) : p(info) { info.name = std::move(name); }

  ~state() {
    {
      std::lock_guard lock(m);
      closing = true;
    }
    changed.notify_all();
    if (deliverer.joinable()) deliverer.join();
    // Without the thread, runs still with a worker use the slots: wait for them before the slots go.
    for (; delivered < submitted; ++delivered) p.waitFor(delivered % p.slots.size());
  }

  void startDelivering() {
    try {
      deliverer = std::thread([this] { deliverAll(); });
    } catch (...) {
      // No thread: the caller delivers.
    }
  }

  Result<void> keep(Result<void> r) {
    if (!r && !error) error = r.error();
    return r;
  }

  // Waits for run k's worker and hands its bytes on; after a failure only waits.
  void deliver(std::size_t k) {
    slot& sl = p.slots[k % p.slots.size()];
    p.waitFor(k % p.slots.size());
    bool failed;
    {
      std::lock_guard lock(m);
      if (sl.error && !outError) outError = sl.error;
      failed = outError.has_value();
    }
    if (failed) return;
    crc = size == 0 ? sl.crc : crc32Combine(crc, sl.crc, sl.r.size);
    size += sl.r.size;
    auto o = out(std::string_view(reinterpret_cast<const char*>(sl.out.data()), sl.r.size));
    if (!o) {
      std::lock_guard lock(m);
      if (!outError) outError = o.error();
    }
  }

  void deliverAll() {
    for (;;) {
      std::size_t k;
      {
        std::unique_lock lock(m);
        changed.wait(lock, [&] { return closing || delivered < submitted; });
        if (delivered == submitted) return;
        k = delivered;
      }
      deliver(k);
      {
        std::lock_guard lock(m);
        ++delivered;
      }
      changed.notify_all();
    }
  }

  // Waits until at most `pending` runs are still to be delivered; the first failure delivering, if any.
  Result<void> drainTo(std::size_t pending) {
    if (!deliverer.joinable()) {
      for (; submitted - delivered > pending; ++delivered) deliver(delivered);
      if (outError) return fail(*outError);
      return {};
    }
    std::unique_lock lock(m);
    changed.wait(lock, [&] { return outError || submitted - delivered <= pending; });
    if (outError) return fail(*outError);
    return {};
  }

  // Puts a run to a worker once a slot is free.
  Result<void> submit(const run& r, const unsigned char* bytes, bool last) {
    const std::size_t slots = p.slots.size();
    TRY(drainTo(slots - 1));
    slot& sl = p.slots[submitted % slots];
    const std::size_t n = static_cast<std::size_t>(r.to - r.from);
    sl.r = r;
    sl.last = last;
    sl.in.assign(bytes, bytes + n);
    if (sl.in.empty()) sl.in.resize(1);
    p.submit(submitted % slots);
    {
      std::lock_guard lock(m);
      ++submitted;
    }
    changed.notify_all();
    return {};
  }

  // Submits every run whose end is known and whose bytes have all arrived.
  Result<void> submitReady() {
    while (!runs.empty() && runs.front().to && runs.front().from + buffer.size() >= *runs.front().to) {
      const pendingRun o = runs.front();
      const std::size_t n = static_cast<std::size_t>(*o.to - o.from);
      checkedCrc = crc32Update(checkedCrc, buffer.data(), n);
      checkedBytes += n;
      TRY(submit({o.from, *o.to, o.size}, buffer.data(), false));
      buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
      runs.pop_front();
    }
    return {};
  }
};

runChecker::runChecker(std::unique_ptr<state> s) : s_(std::move(s)) {}
runChecker::runChecker(runChecker&&) noexcept = default;
runChecker& runChecker::operator=(runChecker&&) noexcept = default;
runChecker::~runChecker() = default;

Result<runChecker> runChecker::create(std::string member, inflateOutput out, std::size_t threads, engine with) {
  auto s = std::make_unique<state>(std::move(member));
  s->out = std::move(out);
  TRY(s->p.start(threads, with));
  s->startDelivering();
  return runChecker(std::move(s));
}

Result<void> runChecker::point(const restart& pt) {
  auto& s = *s_;
  if (s.error) return fail(*s.error);
  if (s.anyPoint ? pt.offset < s.lastPoint : pt.offset != 0) return s.keep(corrupt(s.info, "重新开始解压的位置无效"));
  s.anyPoint = true;
  s.lastPoint = pt.offset;
  // Points are gathered into runs of about kRunTarget bytes, as inflateFrom does.
  if (!s.runs.empty() && s.runs.back().size < kRunTarget && s.runs.back().size + pt.size <= kRunLimit) {
    s.runs.back().size += pt.size;
    return {};
  }
  if (!s.runs.empty()) s.runs.back().to = pt.offset;
  s.runs.push_back({pt.offset, std::nullopt, pt.size});
  return s.keep(s.submitReady());
}

Result<void> runChecker::bytes(std::string_view compressed) {
  auto& s = *s_;
  if (s.error) return fail(*s.error);
  if (!s.anyPoint && !compressed.empty()) return s.keep(corrupt(s.info, "重新开始解压的位置无效"));
  const auto* b = reinterpret_cast<const unsigned char*>(compressed.data());
  s.buffer.insert(s.buffer.end(), b, b + compressed.size());
  s.received += compressed.size();
  return s.keep(s.submitReady());
}

Result<void> runChecker::finish(const reader& r, const entry& e) {
  auto& s = *s_;
  if (s.error) return fail(*s.error);
  auto result = [&]() -> Result<void> {
    if (e.method != static_cast<std::uint16_t>(method::deflate)) return corrupt(e, "压缩方法不符");
    // Every run but the last was checked from the bytes handed over; the last one goes to the end of the
    // stream, which the writer closed after them.
    state::pendingRun last = s.runs.empty() ? state::pendingRun{0, std::nullopt, e.size} : s.runs.back();
    if (s.runs.size() > 1 || e.compressedSize < s.received || last.from != s.checkedBytes)
      return corrupt(e, "成员数据被截断");
    TRY(s.drainTo(0));

    // The file holds what was checked.
    const std::uint64_t data = TRY(r.dataOffset(e));
    base::byteBuffer block(std::size_t{1} << 20);
    std::uint32_t onDisk = 0;
    for (std::uint64_t at = 0; at < s.checkedBytes;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), s.checkedBytes - at));
      const std::size_t got = TRY(r.readAt(data + at, block.data(), want));
      if (got != want) return corrupt(e, "成员数据被截断");
      onDisk = crc32Update(onDisk, block.data(), got);
      at += got;
    }
    if (onDisk != s.checkedCrc) return corrupt(e, "压缩数据与写入时不同");

    // The last run, from the file.
    if (e.size < s.size || e.size - s.size != last.size) return corrupt(e, "解压后的大小与声明不符");
    const std::size_t n = static_cast<std::size_t>(e.compressedSize - last.from);
    block.resize(std::max<std::size_t>(n, 1));
    const std::size_t got = TRY(r.readAt(data + last.from, block.data(), n));
    if (got != n) return corrupt(e, "成员数据被截断");
    TRY(s.submit({last.from, e.compressedSize, last.size}, block.data(), true));
    TRY(s.drainTo(0));
    if (s.size != e.size) return corrupt(e, "解压后的大小与声明不符");
    if (s.crc != e.crc32) return corrupt(e, "CRC-32 校验失败");
    return {};
  }();
  return s.keep(result);
}

}  // namespace sf::zip
