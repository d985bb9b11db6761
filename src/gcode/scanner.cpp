/*
 * Copies a plate's program line by line to a sink, turning CRLF into LF and optionally cutting the
 * pit-visit moves out of head-wrap segments, and returns the output offset for a plate change.
 * scan puts a read-ahead thread between the archive member and scanProgram; the scanner pulls
 * lines from it, lets marker lines settle the offset, and holds a segment back until
 * withoutPitVisit has rewritten it. The decoded bytes also feed a digest that is compared only
 * after the pass, so the sink is already filled when a mismatch is reported.
 */
#include "gcode/scanner.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/block_pool.h"
#include "base/patterns.h"
#include "base/utf8.h"
#include "gcode/background_digest.h"

namespace sf::gcode {
namespace {

constexpr std::string_view kHeaderStart = "; HEADER_BLOCK_START";
constexpr std::string_view kMachineEnd = "; MACHINE_END_GCODE_START";
constexpr std::string_view kFinishSound = ";=====printer finish  sound=========";
constexpr std::string_view kExecutableEnd = "; EXECUTABLE_BLOCK_END";
constexpr std::string_view kChangeStart = ";start change plate";
constexpr std::string_view kChangeEnd = ";end change plate";
constexpr std::string_view kHeadWrap = "; SKIPTYPE: head_wrap_detect";
constexpr std::string_view kSkippableEnd = "; SKIPPABLE_END";

constexpr std::string_view kSegmentHeader[] = {
    "; SKIPTYPE: head_wrap_detect",
    "M622.1 S1",
    "M1002 judge_flag g39_3rd_layer_detect_flag",
    "M622 J1",
    "; enable nozzle clog detect at 3rd layer",
};
constexpr std::string_view kVisitMoves[] = {
    "M400", "G90", "M83", "M204 S5000", "G0 Z2 F4000", "G0 X261 Y250 F20000", "M400 P200", "G39 S1", "G0 Z2 F4000",
};

constexpr const char* kUnknownCheck = "遇到未识别的回坑检测动作，请检查切片或关闭「不进行裹头检测」";
constexpr const char* kUnknownVisit = "遇到未识别的回坑动作，请检查切片或关闭「不进行裹头检测」";

// Most G-code is ASCII: a word at a time, the full decoder only for lines with high bytes.
bool validUtf8(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t acc = 0;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    acc |= w;
  }
  // The last bytes, seven at most, land in the low byte of acc, whose high bit the mask tests too;
  // a 0xC3 anywhere thus leads to the full decoder.
  for (; i < n; ++i) acc |= static_cast<unsigned char>(p[i]);
  if ((acc & 0x8080808080808080ull) == 0) return true;
  return base::isValidUtf8(s);
}

}  // namespace

Result<std::size_t> stringSource::read(void* buf, std::size_t n) {
  std::size_t k = std::min({n, chunk_, bytes_.size()});
  std::memcpy(buf, bytes_.data(), k);
  bytes_.remove_prefix(k);
  return k;
}

// Matches the trimmed lines against the five header lines, then against the nine moves in order,
// and drops the moves only when all nine were found. A segment with another header comes back
// unchanged unless it holds a G39 S1 line, which fails.
Result<std::string> withoutPitVisit(std::string_view segment) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0; at < segment.size();) {
    std::size_t lf = segment.find('\n', at);
    std::size_t stop = lf == std::string_view::npos ? segment.size() : lf + 1;
    lines.push_back(segment.substr(at, stop - at));
    at = stop;
  }
  bool shaped = lines.size() >= std::size(kSegmentHeader);
  for (std::size_t i = 0; shaped && i < std::size(kSegmentHeader); ++i)
    shaped = base::trimSpace(lines[i]) == kSegmentHeader[i];
  if (!shaped) {
    for (auto l : lines)
      if (base::trimSpace(l).starts_with("G39 S1")) return fail(kUnknownCheck);
    return std::string(segment);
  }
  std::vector<bool> removed(lines.size(), false);
  std::size_t count = 0;
  // Starting past the header matters: its second line is M622.1 S1, which would otherwise end the
  // visit with count 0.
  for (std::size_t i = std::size(kSegmentHeader); i < lines.size(); ++i) {
    std::string_view t = base::trimSpace(lines[i]);
    if (t == "M622.1 S1" || t == "M623") {
      // No move before the closing line leaves the segment as it is, while a partial match, say 4
      // of 9, fails. Lines after the closing one are kept without being compared.
      if (count == 0) return std::string(segment);
      if (count != std::size(kVisitMoves)) return fail(kUnknownVisit);
      std::string out;
      out.reserve(segment.size());
      for (std::size_t j = 0; j < lines.size(); ++j)
        if (!removed[j]) out.append(lines[j]);
      return out;
    }
    if (t.empty() || t.front() == ';') continue;
    if (count < std::size(kVisitMoves) && t == kVisitMoves[count]) {
      removed[i] = true;
      ++count;
      continue;
    }
    return fail(kUnknownVisit);
  }
  return fail(kUnknownVisit);
}

namespace {

// One pass over a program. Unchanged lines are passed to the sink in runs straight from the read buffer.
class scanner {
 public:
  scanner(byteSource& in, sink& out, pitVisit mode)
      : in_(in), out_(out), strip_(mode == pitVisit::strip), buf_(new char[kLineBuffer]) {}

  Result<std::int64_t> run() {
    for (;;) {
      bool last = false;
      auto line = TRY(nextLine(last));
      if (!line) break;
      TRY(handle(*line, last));
    }
    TRY(flushRun());
    // last is set only for a final line without a line feed, so a segment cut off right after a
    // line feed is caught here.
    if (inSegment_) return fail("裹头检测段不完整");
    if (headers_ != 1 || !executableEnd_ || changePoint_ < 0) return fail("无法识别原始切片的开始和结束段");
    return changePoint_;
  }

 private:
  // The next line with its line feed (the last one may lack it); none at the end.
  Result<std::optional<std::string_view>> nextLine(bool& last) {
    // Unhandled bytes lie at [start_, end_), and those before searchFrom_ are known to hold no
    // line feed, so a line spanning several reads is not searched twice. The returned view points
    // into buf_ and holds only until the bytes there are moved.
    for (;;) {
      if (searchFrom_ < end_) {
        const void* lf = std::memchr(buf_.get() + searchFrom_, '\n', end_ - searchFrom_);
        if (lf != nullptr) {
          std::size_t stop = static_cast<std::size_t>(static_cast<const char*>(lf) - buf_.get()) + 1;
          std::string_view line(buf_.get() + start_, stop - start_);
          start_ = searchFrom_ = stop;
          return line;
        }
        searchFrom_ = end_;
      }
      if (eof_) {
        if (start_ == end_) return std::optional<std::string_view>{};
        std::string_view line(buf_.get() + start_, end_ - start_);
        start_ = searchFrom_ = end_;
        last = true;
        return line;
      }
      if (end_ - start_ == kLineBuffer) return fail("切片行长度异常");
      if (end_ == kLineBuffer) {
        // The pending run points into buf_, so it must go out before the move overwrites it.
        TRY(flushRun());
        std::memmove(buf_.get(), buf_.get() + start_, end_ - start_);
        end_ -= start_;
        searchFrom_ -= start_;
        start_ = 0;
      }
      std::size_t n = TRY(in_.read(buf_.get() + end_, kLineBuffer - end_));
      eof_ = n == 0;
      end_ += n;
    }
  }

  Result<void> handle(std::string_view line, bool last) {
    if (line.empty()) return {};
    if (!validUtf8(line)) return fail("切片文本编码无效");
    bool lf = line.back() == '\n';
    std::string_view body = line.substr(0, line.size() - (lf ? 1 : 0));
    bool crlf = lf && !body.empty() && body.back() == '\r';
    if (crlf) body.remove_suffix(1);
    // Offsets refer to the output: G28 with CR LF is 5 bytes in the source and counts as 4 here.
    std::size_t length = body.size() + (lf ? 1 : 0);

    const bool semi = std::memchr(body.data(), ';', body.size()) != nullptr;
    // Lines diverted here skip the marker rules, so a marker inside a stripped segment has no
    // effect.
    if (strip_ && (inSegment_ || (semi && body == kHeadWrap))) return segmentLine(body, lf, last);

    if (semi)
      TRY(markers(body));
    else
      plainLine(body);
    if (crlf) {
      TRY(flushRun());
      TRY(out_.write(body));
      TRY(out_.write("\n"));
    } else {
      TRY(emit(line));
    }
    written_ += static_cast<std::int64_t>(length);
    return {};
  }

  // The marker rules of one normal line that holds a ";" (every marker text starts with one).
  Result<void> markers(std::string_view body) {
    bool machineEnd = false, executableEnd = false;
    std::int64_t headers = 0;
    for (std::size_t at = body.find(';'); at != std::string_view::npos; at = body.find(';', at + 1)) {
      std::string_view rest = body.substr(at);
      if (rest.size() < 2) break;
      switch (rest[1]) {
        case 's':
          if (rest.starts_with(kChangeStart)) return fail("这份切片已包含换盘动作");
          break;
        case 'e':
          if (rest.starts_with(kChangeEnd)) return fail("这份切片已包含换盘动作");
          break;
        case ' ':
          if (rest.starts_with(kHeaderStart))
            ++headers;
          else if (rest.starts_with(kMachineEnd))
            machineEnd = true;
          else if (rest.starts_with(kExecutableEnd))
            executableEnd = true;
          break;
        default:
          break;
      }
    }
    headers_ += headers;
    // Nothing is recorded before the first header or after a second one, and a second one makes
    // run fail.
    if (headers_ != 1) return {};
    // Sounds and motors-off lines before the latest machine-end line are forgotten.
    if (machineEnd) {
      endBegun_ = true;
      lastSound_ = previousSound_ = motorsOff_ = -1;
    }
    if (body.starts_with(kFinishSound)) {
      // Sounds at 100, 200 and 300 leave 200 in previousSound_, the last but one.
      previousSound_ = lastSound_;
      lastSound_ = written_;
    }
    motorsOffRule(body);
    if (executableEnd) {
      executableEnd_ = true;
      // written_ has not moved past this line yet, so each candidate is the start of a line. The
      // last but one finish sound wins, then the first motors-off line, then this line itself;
      // with neither that sound nor a machine-end line the point becomes -1, which run refuses.
      if (previousSound_ >= 0)
        changePoint_ = previousSound_;
      else if (!endBegun_)
        changePoint_ = -1;
      else if (motorsOff_ >= 0)
        changePoint_ = motorsOff_;
      else
        changePoint_ = written_;
    }
    return {};
  }

  void motorsOffRule(std::string_view body) {
    if (endBegun_ && motorsOff_ < 0 && base::isMotorsOffLine(body)) motorsOff_ = written_;
  }

  // A normal line without ";": only the motors-off rule can apply ("M18", "M84", "M73 P100").
  void plainLine(std::string_view body) {
    if (headers_ == 1) motorsOffRule(body);
  }

  Result<void> segmentLine(std::string_view body, bool lf, bool last) {
    // Earlier lines must go out first, since the segment is written directly and would overtake
    // them.
    TRY(flushRun());
    inSegment_ = true;
    segment_.append(body);
    if (lf) segment_.push_back('\n');
    bool closes = base::trimSpace(body) == kSkippableEnd;
    if (segment_.size() > kSegmentLimit || (last && !closes)) return fail("无法确认裹头检测段的边界");
    if (!closes) return {};
    std::string rewritten = TRY(withoutPitVisit(segment_));
    TRY(out_.write(rewritten));
    written_ += static_cast<std::int64_t>(rewritten.size());
    segment_.clear();
    inSegment_ = false;
    return {};
  }

  // Extends the pending run of unchanged lines, or starts a new one.
  Result<void> emit(std::string_view line) {
    // A line joins the run only if it begins where the run ends in buf_: lines at [0, 40) and [40,
    // 65) become one write of 65 bytes.
    if (runLength_ != 0 && runStart_ + runLength_ == line.data()) {
      runLength_ += line.size();
      return {};
    }
    TRY(flushRun());
    runStart_ = line.data();
    runLength_ = line.size();
    return {};
  }

  Result<void> flushRun() {
    if (runLength_ == 0) return {};
    std::string_view run(runStart_, runLength_);
    runLength_ = 0;
    return out_.write(run);
  }

  byteSource& in_;
  sink& out_;
  bool strip_;
  std::unique_ptr<char[]> buf_;
  std::size_t start_ = 0, end_ = 0, searchFrom_ = 0;
  bool eof_ = false;
  const char* runStart_ = nullptr;
  std::size_t runLength_ = 0;

  // Output bytes so far, counting the run not yet flushed.
  std::int64_t written_ = 0;
  std::int64_t headers_ = 0;
  bool endBegun_ = false;
  // Output offsets of line starts; -1 means none recorded.
  std::int64_t lastSound_ = -1, previousSound_ = -1, motorsOff_ = -1;
  bool executableEnd_ = false;
  std::int64_t changePoint_ = -1;
  bool inSegment_ = false;
  std::string segment_;
};

}  // namespace

// The returned offset counts bytes handed to out, not bytes read from in.
Result<std::int64_t> scanProgram(byteSource& in, sink& out, pitVisit mode) {
  scanner s(in, out, mode);
  return s.run();
}

namespace {

// Inflates the member on a second thread a few buffers ahead of the scanner, and hands what it inflates
// to `digest` (which digests on a thread of its own), so decoding, digesting and scanning overlap. Without
// a thread it reads on demand. Memory: kBuffers x kBufferSize.
class readAheadSource final : public byteSource {
 public:
  static constexpr std::size_t kBuffers = 3;
  static constexpr std::size_t kBufferSize = 1 << 20;

  readAheadSource(zip::memberReader& m, backgroundDigest& digest) : m_(m), digest_(digest) {
    for (std::size_t i = 0; i < kBuffers; ++i) {
      buffers_[i].bytes = base::blockPool::of(kBufferSize);
      free_.push_back(i);
    }
    try {
      worker_ = std::thread([this] { run(); });
    } catch (...) {
      // No second thread: read() reads the member itself.
    }
  }
  ~readAheadSource() override {
    {
      // Setting stop_ under the lock keeps the worker from missing it between its test and its
      // wait; it may be waiting for a free buffer when a scan ends early.
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
  }
  readAheadSource(const readAheadSource&) = delete;
  readAheadSource& operator=(const readAheadSource&) = delete;

  Result<std::size_t> read(void* buf, std::size_t n) override {
    if (!worker_.joinable()) {
      const std::size_t got = TRY(m_.read(buf, n));
      digest_.update(std::string_view(static_cast<const char*>(buf), got));
      return got;
    }
    // The buffer being read is in neither free_ nor full_, so the worker leaves it alone and the
    // copy below needs no lock.
    if (current_ == kNone || at_ == buffers_[current_].length) {
      std::unique_lock lock(mu_);
      if (current_ != kNone) free_.push_back(current_);
      current_ = kNone;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !full_.empty() || ended_; });
      // Queued buffers are used up before the error is reported, so the reader first gets what was
      // decoded ahead of the failure.
      if (full_.empty()) {
        if (error_) return fail(*error_);
        return 0;
      }
      current_ = full_.front();
      full_.pop_front();
      at_ = 0;
    }
    const buffer& b = buffers_[current_];
    std::size_t k = std::min(n, b.length - at_);
    std::memcpy(buf, b.bytes.get() + at_, k);
    at_ += k;
    return k;
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  struct buffer {
    base::blockPool::block bytes;
    std::size_t length = 0;
  };

  void run() {
    for (;;) {
      std::size_t i;
      {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return stop_ || !free_.empty(); });
        if (stop_) return;
        i = free_.back();
        free_.pop_back();
      }
      buffer& b = buffers_[i];
      b.length = 0;
      std::optional<Error> error;
      while (b.length < kBufferSize) {
        auto got = m_.read(b.bytes.get() + b.length, kBufferSize - b.length);
        if (!got) {
          error = got.error();
          break;
        }
        if (*got == 0) break;
        b.length += *got;
      }
      // A buffer left short marks the end. A member of exactly 2 MiB fills two buffers and then
      // takes a third, empty one, which is not queued.
      const bool last = error || b.length < kBufferSize;
      // read() does not touch the digest while the worker exists, so this thread alone feeds it,
      // in member order.
      digest_.update(std::string_view(b.bytes.get(), b.length));
      {
        std::lock_guard lock(mu_);
        if (b.length > 0) full_.push_back(i);
        if (last) {
          error_ = error;
          ended_ = true;
        }
      }
      changed_.notify_all();
      if (last) return;
    }
  }

  zip::memberReader& m_;
  backgroundDigest& digest_;
  buffer buffers_[kBuffers];
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::size_t> free_;
  std::deque<std::size_t> full_;
  std::optional<Error> error_;
  bool ended_ = false, stop_ = false;
  std::size_t current_ = kNone, at_ = 0;
  std::thread worker_;
};

}  // namespace

Result<std::int64_t> scan(const archive& a, std::int64_t plate, sink& out, pitVisit mode) {
  std::string name = plateProgramName(plate);
  const zip::entry* e = a.find(name);
  if (e == nullptr) return fail("打印盘已不存在");
  backgroundDigest md5;
  std::int64_t changePoint = 0;
  {
    // src is destroyed before member and joins its thread, so the thread cannot outlive what it
    // reads, and md5 gets no more bytes once hex is taken.
    auto member = TRY(a.zip().open(*e));
    readAheadSource src(member, md5);
    changePoint = TRY(scanProgram(src, out, mode));
  }
  // The digest covers the decoded source bytes, before the scanner drops any; a plate with no
  // recorded digest skips the comparison.
  if (const zip::entry* sum = a.find(name + ".md5")) {
    std::string expected = TRY(readZip(a, sum, kDigestLimit));
    if (!base::equalFold(base::trimSpace(expected), md5.hex())) return fail("源切片 MD5 校验失败");
  }
  return changePoint;
}

}  // namespace sf::gcode
