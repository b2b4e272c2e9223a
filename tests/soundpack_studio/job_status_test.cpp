#include <gtest/gtest.h>

#include <thread>

#include "soundpack_studio/job_status.h"
#include "studio_fixture.h"

namespace kestrom::studio {

TEST(StudioJobStatus, ProgressStaysInRange) {
  StudioJobStatus s;
  studio_status_set(s, 1.7f, "done");
  EXPECT_EQ(studio_job_status_read(s), (std::pair<float, std::string>{1.0f, "done"}));
  s.set(-0.2f, std::string_view("back"));
  EXPECT_EQ(s.read(), (std::pair<float, std::string>{0.0f, "back"}));
  std::jthread writer([&] {
    for (int i = 0; i < 2000; ++i) s.set(static_cast<float>(i) / 1000.0f - 0.5f, "n" + std::to_string(i));
  });
  for (int i = 0; i < 2000; ++i) {
    const auto [p, t] = s.read();
    ASSERT_GE(p, 0.0f);
    ASSERT_LE(p, 1.0f);
  }
}

TEST(StudioJobStatus, ProjectFigures) {
  StudioProject empty;
  EXPECT_EQ(studio_count_modified_events(empty), 0u);
  EXPECT_EQ(studio_estimate_bank_bytes(empty), 0u);
  StudioProject p;
  StudioClip a = test::tone_clip("a", 440, 1000);
  a.meta.trim_start = 0.5f;
  a.meta.trim_end = 0.2f;  // 0.5 .. 0.51
  StudioClip b = test::tone_clip("b", 440, 1000);
  b.meta.trim_start = 1.0f;  // 0.99 .. 1.0
  StudioClip c = test::tone_clip("c", 440, 1000);
  p.events["e"] = {a, b, c};
  p.events["empty"] = {};
  EXPECT_EQ(studio_count_modified_events(p), 1u);
  // (64 + 2 x 10) twice (float rounding may give 9) and 64 + 2000.
  const auto bytes = studio_estimate_bank_bytes(p);
  EXPECT_GE(bytes, 64u * 3 + 2000 + 2 * 2 * 9);
  EXPECT_LE(bytes, 64u * 3 + 2000 + 2 * 2 * 10);
}

}  // namespace kestrom::studio
