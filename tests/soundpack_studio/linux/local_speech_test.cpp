// The system's synthesizer (espeak-ng here) run through the platform layer.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <future>

#include "platform/files/paths.h"
#include "platform/process/process.h"
#include "soundpack_studio/import/speech.h"

namespace kestrom::studio {
namespace {

namespace fs = std::filesystem;

// Counts the speech files of this process in the temporary folder. The process id keeps those of
// other runs out, and the underscore after it stops id 12 from matching 123.
std::size_t leftovers() {
  const std::string prefix = "kestrom_tts_" + std::to_string(platform::current_process_id()) + "_";
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
    n += e.path().filename().string().rfind(prefix, 0) == 0;
  }
  return n;
}

TEST(LocalSpeechEngine, PhraseWithShellCharactersIsSpokenAsTextAndTheFileRemoved) {
  auto samples = windows_tts_synthesize("  Say \"$HOME\" `id`; echo 'x' | cat\n- then stop  ", UiLanguage::english);
  ASSERT_TRUE(samples) << samples.error().message;
  // Speech cut off at a quote or a semicolon would come out shorter, so the length shows that the
  // phrase went through.
  EXPECT_GT(samples->size(), 24000u);  // several seconds of speech
  EXPECT_LE(samples->size(), kMaxSpeechSamples);
  double peak = 0;
  for (float v : *samples) peak = std::max(peak, double(std::fabs(v)));
  // Length alone would also pass for silence; the peak shows that there is sound.
  EXPECT_GT(peak, 0.05);
  EXPECT_EQ(leftovers(), 0u);
}

TEST(LocalSpeechEngine, MissingTemporaryFolderFailsWithoutWritingElsewhere) {
  const auto saved = platform::get_env("TMPDIR");
  platform::set_env("TMPDIR", "/nonexistent-kestrom-tmp");
  auto samples = windows_tts_synthesize("hello", UiLanguage::english);
  // The variable is put back before the checks, since a failed ASSERT leaves the test at once and
  // leftovers() needs a temporary folder that exists. If it was not set before, it is removed
  // again and not left empty.
  if (saved) {
    platform::set_env("TMPDIR", *saved);
  } else {
    platform::unset_env("TMPDIR");
  }
  ASSERT_FALSE(samples);
  EXPECT_EQ(samples.error().message, "espeak-ng local TTS synthesis failed.");
  EXPECT_EQ(leftovers(), 0u);
}

TEST(LocalSpeechEngine, ThreadHandsTheResultToDone) {
  std::promise<Result<std::vector<float>>> done;
  windows_tts_thread("hello", UiLanguage::english, [&](Result<std::vector<float>> r) { done.set_value(std::move(r)); });
  auto f = done.get_future();
  // The promise keeps a result that arrives before get_future is called. The time limit turns a
  // callback that does not come into a failure instead of a hang.
  ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(f.get());
}

}  // namespace
}  // namespace kestrom::studio
