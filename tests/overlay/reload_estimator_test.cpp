#include "overlay/views/reload_estimator.h"

#include <gtest/gtest.h>

#include <vector>

#include "overlay/views/battle_items.h"

namespace kestrom::overlay {
namespace {

using namespace std::chrono_literals;

Instant at(double s) { return Instant{} + 1000s + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s)); }

struct Shot {
  double t;
  bool recorded;
  float duration;
  bool within_clip;
  std::uint8_t shot_number;
  std::string label;  // at the moment of the shot
};

// Feeds a sequence of shots of one player and checks the timer after each.
void run_shots(const GunReloadInfo& info, const std::vector<Shot>& shots, const char* what) {
  std::optional<ReloadTimer> current;
  for (const Shot& s : shots) {
    SCOPED_TRACE(std::string(what) + " shot at " + std::to_string(s.t));
    const auto next = estimate_reload(info, current ? &*current : nullptr, at(s.t));
    ASSERT_EQ(next.has_value(), s.recorded);
    if (!next) continue;
    current = next;
    EXPECT_FLOAT_EQ(current->duration_s, s.duration);
    EXPECT_EQ(current->within_clip, s.within_clip);
    EXPECT_EQ(current->shot_number, s.shot_number);
    EXPECT_EQ(current->clip_size, info.clip_size);
    EXPECT_EQ(current->exact, info.auto_reloader);
    EXPECT_EQ(current->shot, at(s.t));
    EXPECT_EQ(format_reload_label(reload_remaining(*current, at(s.t)), *current), s.label);
  }
}

TEST(ReloadEstimator, ShotSequences) {
  // Three shells, 2 s between them, 12 s for the magazine.
  run_shots({12.0f, 2.0f, 0.0f, 3, false},
            {{0.0, true, 2.0f, true, 1, "2.0s [1/3]"},
             {2.5, true, 2.0f, true, 2, "2.0s [2/3]"},
             {5.0, true, 12.0f * 0.92f, false, 3, "~11.0s"},
             {35.0, true, 2.0f, true, 1, "2.0s [1/3]"},
             // 11 s after a shell is beyond the magazine's window (8 + C = 10 s): a new magazine.
             {46.0, true, 2.0f, true, 1, "2.0s [1/3]"},
             {56.0, true, 2.0f, true, 2, "2.0s [2/3]"}},
            "magazine");
  // Auto-reloader: one shell's reload, exact.
  run_shots({19.0f, 3.0f, 3.0f, 3, true},
            {{0.0, true, 2.73f, false, 1, "2.7s"}, {3.0, true, 2.73f, false, 1, "2.7s"}}, "auto-reloader");
  // The same shot reported twice: 0.2 s later nothing changes, 0.3 s later it is a new shot.
  run_shots({8.0f, 0.0f, 0.0f, 1, false},
            {{0.0, true, 8.0f * 0.89f, false, 1, "7.1s"},
             {0.2, false, 0, false, 0, ""},
             {0.5, true, 8.0f * 0.89f, false, 1, "7.1s"},
             {0.8, true, 8.0f * 0.89f, false, 1, "7.1s"},
             {0.0, false, 0, false, 0, ""}},  // a report older than the last one
            "duplicates");
  // Bounds: a very fast gun waits at least 1.2 s, a slow one at most 60 s; a magazine with
  // barely any pause between shells counts as one reload.
  run_shots({1.0f, 0.0f, 0.0f, 1, false}, {{0.0, true, 1.2f, false, 1, "1.2s"}}, "fast");
  run_shots({90.0f, 0.0f, 0.0f, 1, false}, {{0.0, true, 60.0f, false, 1, "60.0s"}}, "slow");
  run_shots({12.0f, 0.1f, 0.0f, 15, false},
            {{0.0, true, 12.0f * 0.89f, false, 1, "~10.7s"}, {0.5, true, 12.0f * 0.89f, false, 1, "~10.7s"}},
            "burst");
  run_shots({10.0f, 0.6f, 0.0f, 2, false}, {{0.0, true, 0.8f, true, 1, "0.8s [1/2]"}}, "short pause");
}

TEST(ReloadEstimator, QueriesOfATimer) {
  ReloadTimer t;
  t.shot = at(0);
  t.duration_s = 4.0f;
  EXPECT_FLOAT_EQ(reload_progress(t, at(1)), 0.25f);
  EXPECT_FLOAT_EQ(reload_progress(t, at(9)), 1.0f);
  EXPECT_FLOAT_EQ(reload_progress(t, at(-3)), 0.0f);  // a shot in the future: nothing elapsed
  EXPECT_TRUE(reload_is_reloading(t, at(-3)));
  EXPECT_TRUE(reload_is_reloading(t, at(3.9)));
  EXPECT_FALSE(reload_is_reloading(t, at(4.0)));
  t.duration_s = 0.04f;
  EXPECT_FLOAT_EQ(reload_progress(t, at(0)), 1.0f);
}

TEST(ReloadEstimator, RecordEnemyShot) {
  std::vector<RosterRow> enemies(4);
  enemies[0].name = "Sniper";
  enemies[0].vehicle_name = "sweden:S99_Unlisted";  // not in the table
  enemies[1].name = "Loader";
  enemies[1].vehicle_name = "italy:It08_Progetto_M40_mod65";
  enemies[2].name = "Gone";
  enemies[2].vehicle_name = "T-34";
  enemies[2].dead = 1;
  enemies[3].name = "NoTank";

  struct Case {
    std::string name;
    std::optional<std::string_view> vehicle;
    std::uint8_t hint;
    bool recorded;
    float duration;
  };
  const std::vector<Case> cases = {
      {"Sniper", std::nullopt, 0, false, 0},       // the row's tag is unknown to the table
      {"Sniper", "Strv_74A2", 0, true, 1.5f},      // the reported tag: a three-shell magazine
      {"sniper", "Strv_74A2", 0, false, 0},        // names match byte for byte
      {"Loader", std::nullopt, 0, true, 4.55f},    // auto-reloader, 5 s a shell
      {"Gone", std::nullopt, 0, false, 0},         // destroyed
      {"NoTank", std::nullopt, 0, false, 0},       // no vehicle at all
      {"NoTank", "T-34", 0, true, 7.9f * 0.89f},   // the report names it
      {"Ally", "T-34", 0, false, 0},               // not an enemy
      {"Sniper2", "T-34", 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReloadTimers timers;
    EXPECT_EQ(record_enemy_shot(timers, enemies, nullptr, c.name, c.vehicle, c.hint, at(0)), c.recorded);
    ASSERT_EQ(timers.size(), c.recorded ? 1u : 0u);
    if (c.recorded) {
      EXPECT_FLOAT_EQ(timers.at(c.name).duration_s, c.duration);
    }
  }

  // A clip hint picks the gun of that magazine: the 15-shell burst gun instead of the 3-shell one.
  std::vector<RosterRow> one(1);
  one[0].name = "Burst";
  one[0].vehicle_name = "T1_Cunningham";
  ReloadTimers timers;
  ASSERT_TRUE(record_enemy_shot(timers, one, nullptr, "Burst", std::nullopt, 12, at(0)));
  EXPECT_EQ(timers.at("Burst").clip_size, 12);
  EXPECT_FLOAT_EQ(timers.at("Burst").duration_s, 10.0f * 0.89f);
  // The row's stored clip size does the same; a repeat within 0.28 s keeps the old entry.
  one[0].clip = 3;
  EXPECT_FALSE(record_enemy_shot(timers, one, nullptr, "Burst", std::nullopt, 0, at(0.1)));
  EXPECT_EQ(timers.at("Burst").clip_size, 12);
  ASSERT_TRUE(record_enemy_shot(timers, one, nullptr, "Burst", std::nullopt, 0, at(1)));
  EXPECT_EQ(timers.at("Burst").clip_size, 3);
  EXPECT_EQ(timers.size(), 1u);
}

}  // namespace
}  // namespace kestrom::overlay
