// On Windows x64 a called function must keep XMM6 to XMM15 for its caller. ISA-L's deflate assembly does
// not; the engine calls it through wrappers that do. Checked with known values in those registers around
// each call the engines make (Windows builds with ISA-L only, which define SF_ISAL_KEEP_XMM: elsewhere the
// caller saves them itself).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "zip/chunk_deflater.h"
#include "zip/engine.h"
#include "zip/inflater.h"
#include "zip/writer.h"

namespace sf::zip {
namespace {

#if defined(SF_ISAL_KEEP_XMM) && defined(__x86_64__)
// Runs f with a known pattern in XMM6-XMM15 and says which of them it changed.
__attribute__((noinline)) std::vector<int> changedRegisters(const std::function<void()>& f) {
  alignas(16) unsigned char before[160], after[160];
  for (int i = 0; i < 160; ++i) before[i] = static_cast<unsigned char>(i * 7 + 3);
  __asm__ volatile(
      "movdqu 0(%0), %%xmm6\n movdqu 16(%0), %%xmm7\n movdqu 32(%0), %%xmm8\n movdqu 48(%0), %%xmm9\n"
      "movdqu 64(%0), %%xmm10\n movdqu 80(%0), %%xmm11\n movdqu 96(%0), %%xmm12\n movdqu 112(%0), %%xmm13\n"
      "movdqu 128(%0), %%xmm14\n movdqu 144(%0), %%xmm15\n" ::"r"(before)
      : "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
  f();
  __asm__ volatile(
      "movdqu %%xmm6, 0(%0)\n movdqu %%xmm7, 16(%0)\n movdqu %%xmm8, 32(%0)\n movdqu %%xmm9, 48(%0)\n"
      "movdqu %%xmm10, 64(%0)\n movdqu %%xmm11, 80(%0)\n movdqu %%xmm12, 96(%0)\n movdqu %%xmm13, 112(%0)\n"
      "movdqu %%xmm14, 128(%0)\n movdqu %%xmm15, 144(%0)\n" ::"r"(after)
      : "memory");
  std::vector<int> changed;
  for (int r = 0; r < 10; ++r)
    if (std::memcmp(before + 16 * r, after + 16 * r, 16) != 0) changed.push_back(r + 6);
  return changed;
}
#endif

TEST(isalCalls, keepTheRegistersAWindowsCallerKeeps) {
#if defined(SF_ISAL_KEEP_XMM) && defined(__x86_64__)
  if (!engineBuilt(engine::isal)) GTEST_SKIP() << "built without ISA-L";
  std::string text;
  while (text.size() < (3u << 20)) text += "G1 X" + std::to_string(text.size() % 25000) + " Y12.5 E0.04\n";
  std::string compressed;
  std::uint32_t crc = 0;
  struct call {
    const char* name;
    std::function<void()> f;
  } calls[] = {
      {"crc", [&] { crc = crc32Of(text); }},
      {"chunk deflate",
       [&] {
         // On the caller's thread, so the calls happen here.
         auto d = chunkDeflater::create(kFastest, 1 << 20, 0, engine::isal).value();
         std::size_t at = 0;
         auto in = [&](std::span<char> buf) -> Result<std::size_t> {
           const std::size_t n = std::min(buf.size(), text.size() - at);
           std::memcpy(buf.data(), text.data() + at, n);
           at += n;
           return n;
         };
         ASSERT_TRUE(d.deflate(in, [&](std::string_view c) -> Result<void> {
           compressed.append(c);
           return {};
         }));
       }},
      {"inflate",
       [&] {
         auto d = inflater::make(engine::isal);
         std::string back(text.size() + 1, '\0');
         const auto* in = reinterpret_cast<const unsigned char*>(compressed.data());
         std::size_t inLeft = compressed.size(), room = back.size();
         auto* out = reinterpret_cast<unsigned char*>(back.data());
         EXPECT_EQ(d->run(in, inLeft, out, room), inflater::status::more);
         EXPECT_EQ(back.size() - room, text.size());
       }},
      {"piece deflate",
       [&] {
         auto p = pieceDeflater::create(kFastest, engine::isal).value();
         ASSERT_TRUE(p.begin([](std::string_view) -> Result<void> { return {}; }));
         ASSERT_TRUE(p.write(text));
         ASSERT_TRUE(p.end());
       }},
  };
  for (const auto& c : calls) EXPECT_EQ(changedRegisters(c.f), std::vector<int>{}) << c.name;
  EXPECT_EQ(crc, crc32Of(text));
  EXPECT_FALSE(compressed.empty());
#else
  GTEST_SKIP() << "only Windows x64 asks a function to keep XMM6-XMM15";
#endif
}

}  // namespace
}  // namespace sf::zip
