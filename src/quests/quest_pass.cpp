/*
 * Folds each reading of the battle interface into a tracker and turns the tracked quest rows into
 * a sorted list of entries. A pass first updates the tracker, because filtering, counting and
 * ranking all read its accumulated values rather than the raw reading. Each row that survives the
 * filter gets a counter chosen by its normalized condition id, and that counter decides the
 * entry's progress, rank and flags. The tracker carries state from one pass to the next, so a
 * battle needs its own tracker and its readings must arrive in order.
 */
#include "quests/quest_pass.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "common/text/text.h"
#include "quests/vocabulary.h"

namespace kestrom::quests {
namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool contains_any(std::string_view haystack, std::span<const std::string_view> needles) {
  return std::any_of(needles.begin(), needles.end(), [&](std::string_view n) { return contains(haystack, n); });
}

bool list_has(const std::vector<std::uint32_t>& list, std::uint32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Compares against the room left above a, so the test itself cannot wrap: with a one below the
// maximum and b = 5 the result is the maximum.
std::uint32_t add_saturating(std::uint32_t a, std::uint32_t b) { return b > kU32Max - a ? kU32Max : a + b; }

// The prefix is matched with its slash and in lower case. A path with no known prefix gives
// nullopt, which filtered_out treats as a reason to hide the row.
std::optional<QuestSource> source_of(std::string_view path) {
  if (text::starts_with(path, "regular/")) return QuestSource::Regular;
  if (text::starts_with(path, "bpwp/")) return QuestSource::Operation;
  if (text::starts_with(path, "clan/")) return QuestSource::Clan;
  return std::nullopt;
}

// Unknown or absent values leave the tracker's earlier ones in place, so a partly failed reading
// does not erase what is known about the battle.
void update_tracker(QuestTracker& t, const BattleHudState& hud) {
  // The first profile with at least one known field is kept for the whole life of the tracker;
  // later readings do not change it.
  if (!t.profile_captured && hud.profile.knows_anything()) {
    t.profile = hud.profile;
    t.profile_captured = true;
  }
  if (hud.battle_mode != BattleMode::unknown) t.battle_mode = hud.battle_mode;
  if (hud.platoon_state != PlatoonState::unknown) t.squad_state = hud.platoon_state;
  // Keeping the maximum means a lower reading later on cannot take progress back.
  if (hud.damage) t.damage = std::max(t.damage, *hud.damage);
  if (hud.alive_state == AliveState::destroyed) t.died = true;
  if (hud.anchors) t.anchors = hud.anchors;

  if (hud.kills) {
    const std::uint32_t k = *hud.kills;
    // The first count seen is only a reference point, so kills already shown at that moment are
    // not added.
    if (!t.kills_baseline) {
      t.kills_baseline = k;
    } else {
      // A count below the baseline is taken as zero instead of wrapping around.
      const std::uint32_t since = k >= *t.kills_baseline ? k - *t.kills_baseline : 0;
      // Only a new high counts. With baseline 2, a reading of 4 adds two kills; a drop to 3 and a
      // return to 4 add nothing, because last_kills stays at 2.
      if (since > t.last_kills) {
        const std::uint32_t delta = since - t.last_kills;
        t.kills = add_saturating(t.kills, delta);
        // Without an earlier snapshot there is nothing to subtract from, so kills found then go
        // into the total but not into a class.
        if (t.per_class_snapshot) {
          std::array<std::uint32_t, kClassSlots> rises{};
          std::uint64_t total = 0;
          int classes_rose = 0;
          std::size_t rose_class = 0;
          for (std::size_t c = 0; c < kClassSlots; ++c) {
            const auto now = hud.destroyed_per_class[c];
            const auto before = t.previous_destroyed[c];
            rises[c] = now > before ? now - before : 0;
            total += rises[c];
            if (rises[c] != 0) {
              ++classes_rose;
              rose_class = c;
            }
          }
          // The class counts explain the new kills only when they add up; a single kill
          // with a single risen class is still unambiguous.
          if (total == delta) {
            for (std::size_t c = 0; c < kClassSlots; ++c) {
              t.kills_per_class[c] = add_saturating(t.kills_per_class[c], rises[c]);
            }
          } else if (delta == 1 && classes_rose == 1) {
            // Covers one new kill while a single class rose by, say, 2: that class is credited
            // with 1, not 2. Two new kills against three class rises match neither branch and only
            // raise the total.
            t.kills_per_class[rose_class] = add_saturating(t.kills_per_class[rose_class], 1);
          }
        }
        t.last_kills = since;
      }
    }
  }
  // Refreshed on each pass, even without a kill count, so the next rises are measured from the
  // latest reading.
  t.previous_destroyed = hud.destroyed_per_class;
  t.per_class_snapshot = true;
}

// The first rule that hides the row, if any.
bool filtered_out(const QuestRow& row, const QuestTracker& t) {
  if (!source_of(row.path)) return true;
  if (row.target == 0 || row.current_progress >= row.target) return true;
  const std::string cond = text::ascii_lower(row.condition_id);
  if (contains_any(cond, excluded_condition_words())) return true;
  if (contains(text::ascii_lower(row.path), "rating")) return true;
  // An unknown tier does not hide anything; the nation, class, mode and platoon rules below
  // likewise need a known value before they reject a row.
  if (t.profile.tier && *t.profile.tier < 5 && (contains(row.condition_id, "_5_10") || contains(row.path, "bpwp_"))) {
    return true;
  }
  if (!row.modes.empty() && t.battle_mode != BattleMode::unknown &&
      !list_has(row.modes, t.battle_mode == BattleMode::encounter ? kModeEncounter : kModeSupremacy)) {
    return true;
  }
  if (t.profile.nation && !row.nations.empty() && !list_has(row.nations, *t.profile.nation)) return true;
  if (t.profile.vehicle_class && !row.classes.empty() && !list_has(row.classes, *t.profile.vehicle_class)) {
    return true;
  }
  // Platoon quests are hidden only when the player is known to be solo.
  return is_squad_quest(row) && t.squad_state == PlatoonState::solo;
}

struct Counter {
  QuestCounterKind kind = QuestCounterKind::Untracked;
  std::uint32_t live = 0;
  std::uint32_t progress = 0;
};

// Quests measured within one battle show the live value alone, while cumulative ones add it to the
// stored progress. With 3 stored and 2 kills now, "destroyvehicles" gives 5 and
// "destroyvehiclesinbattle" gives 2.
Counter choose_counter(const QuestRow& row, const QuestTracker& t) {
  const std::string id = normalize_condition_id(row.condition_id);
  const auto added = [&](QuestCounterKind kind, std::uint32_t live) {
    return Counter{kind, live, add_saturating(row.current_progress, live)};
  };
  const auto& per = t.kills_per_class;
  if (id == "causedamageinbattle") return {QuestCounterKind::BattleDamage, t.damage, t.damage};
  for (const std::string_view d :
       {"causedamage", "causedamagetotal", "causedamageinsquad", "causedamageinplatoon", "causedamageinclansquad",
        "causedamageclassnation", "damageinsquad", "damageindomination", "damageinsupremacy"}) {
    if (id == d) return added(QuestCounterKind::AddedDamage, t.damage);
  }
  // Must be tested before the "destroyvehicles" prefix below, which would also match it and add
  // the stored progress.
  if (id == "destroyvehiclesinbattle") return {QuestCounterKind::BattleKills, t.kills, t.kills};
  if (id == "destroyinsquad" || id == "destroyinplatoon" || id == "destroyinclansquad" ||
      text::starts_with(id, "destroyvehicles")) {
    return added(QuestCounterKind::AddedKills, t.kills);
  }
  if (id == "destroylighttanks") return added(QuestCounterKind::AddedKills, per[kClassLight]);
  if (id == "destroymediumtanks") return added(QuestCounterKind::AddedKills, per[kClassMedium]);
  if (id == "destroyheavytanks") return added(QuestCounterKind::AddedKills, per[kClassHeavy]);
  if (id == "destroytankdestroyers") return added(QuestCounterKind::AddedKills, per[kClassTankDestroyer]);
  if (id == "destroylightandmediumtank") {
    return added(QuestCounterKind::AddedKills, add_saturating(per[kClassLight], per[kClassMedium]));
  }
  if (id == "winandsurvive") return {QuestCounterKind::WinAndSurvive, 0, row.current_progress};
  return {QuestCounterKind::Untracked, 0, row.current_progress};
}

// Builds the rank from the completed share in thousandths, a bonus per source and a bonus for
// state. A regular quest at 5 of 10 with live progress gets 500 + 300 + 2500 = 3300; once complete
// it gets 1000 + 300 + 5000 = 6300. Incomplete untracked quests stay below 1300, under all tracked
// ones that are not win-and-survive.
std::uint64_t rank_of(const Counter& c, std::uint32_t target, QuestSource source, bool alive) {
  // Held in 64 bits so that the multiplication by 1000 cannot overflow.
  const std::uint64_t shown = std::min(c.progress, target);
  std::uint64_t rank = shown * 1000 / std::max<std::uint64_t>(target, 1);
  switch (source) {
    case QuestSource::Regular:
      rank += 300;
      break;
    case QuestSource::Operation:
      rank += 100;
      break;
    case QuestSource::Clan:
      rank += 200;
      break;
  }
  if (c.progress >= target) {
    rank += 5000;
  } else if (c.kind != QuestCounterKind::Untracked) {
    rank += c.live != 0 ? 2500 : 2000;
  }
  // Once the vehicle is destroyed this quest cannot advance in the battle, so it moves down the
  // list.
  if (c.kind == QuestCounterKind::WinAndSurvive && !alive) rank = rank >= 900 ? rank - 900 : 0;
  return rank;
}

// Texts in list order, each once, joined with '/'.
template <typename WordOf>
std::string joined_words(const std::vector<std::uint32_t>& ids, WordOf word_of) {
  std::vector<std::string_view> words;
  for (const auto id : ids) {
    const std::string_view w = word_of(id);
    // Duplicates are judged by text, not id, and ids without a word are skipped so that no stray
    // '/' appears.
    if (!w.empty() && std::find(words.begin(), words.end(), w) == words.end()) words.push_back(w);
  }
  std::string out;
  for (const auto w : words) {
    if (!out.empty()) out += '/';
    out += w;
  }
  return out;
}

// Appends the row's restrictions in a fixed order: mode, classes, nations, platoon. In English a
// supremacy quest for classes 0 and 1 and nation 0 can read "Destroy vehicles (Supr., LT/MT,
// USSR)". A note is dropped when the description already contains one of its suppressor words;
// nations have no such check.
std::string describe(const QuestRow& row, std::uint8_t language) {
  std::string description = quest_condition_description(row, language);
  std::vector<std::string> notes;
  // A list naming both modes restricts nothing, so only a single mode earns a note.
  if (row.modes.size() == 1 && row.modes[0] <= kModeSupremacy && !contains_any(description, mode_note_suppressors())) {
    notes.emplace_back(mode_word(row.modes[0], language));
  }
  if (!row.classes.empty() && !contains_any(description, class_note_suppressors())) {
    std::string classes = joined_words(row.classes, [&](std::uint32_t id) { return class_abbreviation(id, language); });
    if (!classes.empty()) notes.push_back(std::move(classes));
  }
  if (!row.nations.empty()) {
    std::string nations = joined_words(row.nations, [&](std::uint32_t id) { return nation_short_name(id, language); });
    if (!nations.empty()) notes.push_back(std::move(nations));
  }
  if (is_squad_quest(row) && !contains_any(description, squad_note_suppressors())) {
    notes.emplace_back(squad_word(language));
  }
  if (!notes.empty()) {
    description += " (";
    for (std::size_t i = 0; i < notes.size(); ++i) {
      if (i != 0) description += ", ";
      description += notes[i];
    }
    description += ')';
  }
  return description;
}

}  // namespace

QuestTracker QuestTracker::fresh(std::vector<QuestRow> quest_rows) {
  QuestTracker tracker;
  tracker.rows = std::move(quest_rows);
  return tracker;
}

bool is_squad_quest(const QuestRow& row) {
  const std::string cond = text::ascii_lower(row.condition_id);
  return contains(cond, "clan_squad") || contains(cond, "insquad") || contains(text::ascii_lower(row.path), "_squad");
}

QuestsSnapshot parse_quest_texts(QuestTracker& tracker, const BattleHudState& hud, std::uint8_t language) {
  update_tracker(tracker, hud);
  // Vehicle state that was never read counts as alive.
  const bool alive = !tracker.died;

  QuestsSnapshot snapshot;
  for (const QuestRow& row : tracker.rows) {
    if (filtered_out(row, tracker)) continue;
    // Safe to dereference because filtered_out has already rejected rows without a source.
    const QuestSource source = *source_of(row.path);
    const Counter counter = choose_counter(row, tracker);
    const bool win_and_survive = counter.kind == QuestCounterKind::WinAndSurvive;
    const bool tracked = counter.kind != QuestCounterKind::Untracked;
    QuestEntry entry;
    entry.key = row.path + ":" + row.name;
    entry.description = describe(row, language);
    entry.rank = rank_of(counter, row.target, source, alive);
    entry.shown_progress = std::min(counter.progress, row.target);
    entry.target = row.target;
    entry.live_value = tracked && !win_and_survive ? counter.live : 0;
    entry.tracked = tracked;
    entry.completed = counter.progress >= row.target;
    entry.win_and_survive = win_and_survive;
    entry.alive = alive;
    entry.source = source;
    snapshot.entries.push_back(std::move(entry));
  }
  // Stable, so entries with equal rank and key keep their row order at any list length.
  std::stable_sort(snapshot.entries.begin(), snapshot.entries.end(), [](const QuestEntry& a, const QuestEntry& b) {
    if (a.rank != b.rank) return a.rank > b.rank;
    return a.key < b.key;
  });
  snapshot.anchors = tracker.anchors;
  return snapshot;
}

}  // namespace kestrom::quests
