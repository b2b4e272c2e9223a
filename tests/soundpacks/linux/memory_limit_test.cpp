// Hostile inputs in a child process whose address space is limited to what it uses plus a
// margin: the preview of another user's upload and a compressed container must neither
// ask for more nor die; each is refused with its message.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "../fixture.h"
#include "platform/audio/fake_audio_host.h"
#include "soundpacks/bank_check.h"
#include "soundpacks/preview.h"

namespace kestrom::soundpacks {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMargin = 160u << 20;  // far below what the unchecked paths ask for

std::size_t address_space_in_use() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Runs `body` in a child under the limit; its exit code, or 128 + the signal that ended it.
int in_limited_child(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const rlim_t cap = address_space_in_use() + kMargin;
    const rlimit limit{cap, cap};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(90);
    int code = 91;
    try {
      code = body();
    } catch (const std::bad_alloc&) {
      code = 92;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// A 16-bit mono WAV of `bytes` sample bytes that claims `rate`.
std::string claimed_rate_wav(std::uint32_t rate, std::size_t bytes) {
  std::string w = test::tone_wav(8000, 0.0, 440, 0.5);
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(w.data() + at, &v, 4); };
  put32(24, rate);
  put32(28, rate * 2);
  w.append(bytes, '\x11');
  put32(40, static_cast<std::uint32_t>(bytes));
  put32(4, static_cast<std::uint32_t>(w.size() - 8));
  return w;
}

TEST(MemoryLimit, TheLimitCatchesAnOversizedRequest) {
  EXPECT_EQ(in_limited_child([] {
              std::vector<char> v(std::size_t{1} << 31);
              return v.empty() ? 1 : 0;
            }),
            92);
}

TEST(MemoryLimit, HostilePreviewsAreRefusedAndTheResamplerStaysCapped) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::size_t bytes;
    std::string message;  // empty: it plays
  } cases[] = {
      {"100 KB at 1 Hz", 1, 100'000, "Unsupported WAV sample rate (1 Hz)"},
      {"8 MB at 1000 Hz", 1000, 8'000'000, "Unsupported WAV sample rate (1000 Hz)"},
      {"7999 Hz", 7999, 1000, "Unsupported WAV sample rate (7999 Hz)"},
      {"8 MB at 8000 Hz", 8000, 8'000'000, ""},
  };
  for (const auto& c : cases) {
    const std::string wav = claimed_rate_wav(c.rate, c.bytes);
    const int code = in_limited_child([&] {
      auto host = platform::FakeAudioHost::create();
      host->add_device({"Speakers", false, true, platform::StreamConfig{48000, 2, platform::SampleFormat::f32}, {},
                        false, false});
      host->set_default_output("Speakers");
      auto player = make_preview_playback(host);
      auto started = player->start("p", test::view(wav), "");
      if (!c.message.empty()) return started ? 10 : (started.error().message == c.message ? 0 : 11);
      if (!started) return 12;
      for (int i = 0; i < 400; ++i) {
        if (auto s = host->live_stream(false); s && s->playing) {
          std::vector<float> buf(960);
          platform::FakeAudioHost::pump_output(*s, buf.data(), buf.size());
          player->stop();
          return 0;
        }
        std::this_thread::sleep_for(5ms);
      }
      return 13;
    });
    EXPECT_EQ(code, 0) << c.name;
    // The resampler itself, given the rate the player refuses, stays within the cap.
    const int direct = in_limited_child([&] {
      auto decoded = wav_decode_pcm(test::view(wav));
      if (!decoded) return 20;
      const auto out = preview_resample(*decoded, 48000, 2, 20 * 48000);
      return out.size() <= 20u * 48000 * 2 ? 0 : 21;
    });
    EXPECT_EQ(direct, 0) << c.name;
  }
}

// A device whose configuration asks for more than there is ends the preview, not the program.
TEST(MemoryLimit, AnImpossibleDeviceEndsThePreviewOnly) {
  const std::string wav = test::tone_wav(48000, 1.0, 440, 0.5);
  const int code = in_limited_child([&] {
    auto host = platform::FakeAudioHost::create();
    host->add_device({"Huge", false, true, platform::StreamConfig{4'000'000'000u, 64, platform::SampleFormat::f32},
                      {}, false, false});
    host->set_default_output("Huge");
    auto player = make_preview_playback(host);
    if (!player->start("p", test::view(wav), "")) return 30;
    for (int i = 0; i < 400 && player->current_id(); ++i) std::this_thread::sleep_for(5ms);
    if (player->current_id()) return 31;
    return preview_last_error() == "Out of memory" ? 0 : 32;
  });
  EXPECT_EQ(code, 0);
}

TEST(MemoryLimit, CompressedContainerClaimingTheLargestBankIsRefused) {
  test::Bytes payload(300);
  std::uint32_t x = 99;
  for (auto& b : payload) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  test::Bytes container = payload;
  test::put32(container, 262'144'000);
  test::put32(container, 300);
  test::put32(container, crc32_ieee(payload));
  test::put32(container, 1);
  container.insert(container.end(), {'D', 'V', 'P', 'L'});
  const int code = in_limited_child([&] {
    auto r = prepare_custom_bank(container, i18n::UiLanguage::russian);
    return !r && r.error().message ==
                     "Файл .dvpl повреждён: его заголовок обещает 262144000 байт после распаковки, больше, чем может "
                     "дать его блок LZ4 (300 байт)."
               ? 0
               : 1;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace kestrom::soundpacks
