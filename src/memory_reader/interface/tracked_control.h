#pragma once
// Where the game's own team lists lie, reduced to the side-list fraction: the share of the
// screen width that the left team list takes. After a roster change the layout records of
// the two teams' panels and their parent controls are located once; the "fast-ears" poll
// then re-reads only those records. Rectangles of the roster's panels give the fallback
// and the roster's own estimates.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "memory_reader/interface/controls.h"
#include "memory_reader/battle/roster.h"

namespace kestrom::ears {

using memreader::LayoutRecord;

inline constexpr std::size_t kMaxAncestors = 15;

// The records of one team side, found at discovery.
struct SideChain {
  std::uint64_t owner_record = 0;                      // owner + X
  std::array<std::uint64_t, kMaxAncestors> ancestors{};  // record addresses, nearest first
  std::uint8_t ancestor_count = 0;
  std::uint64_t panel_record = 0;  // panel + X
  // Values composed at discovery, used where an address is missing.
  float origin_x = 0;
  float scale_x = 1, scale_y = 1;  // the ancestors' accumulated scale
  float panel_offset_x = 0;
  float panel_width = 0, panel_height = 0;
};

struct TrackedControlLayout {
  bool found = false;
  std::uint32_t pid = 0;
  std::array<SideChain, 2> sides{};
};

struct FractionReading {
  float fraction = 0;
  float width = 0;  // the width estimate W
  friend bool operator==(const FractionReading&, const FractionReading&) = default;
};

struct PanelSide {
  float left = 0, width = 0, height = 0;
};

// Fraction rule: e = x0 + w0, W = x1 + e; 550 <= W <= 12000, 20 <= e <= 0.52 W;
// fraction max(e - 6, 20) / W in [0.02, 0.5].
std::optional<FractionReading> panel_fraction(float x0, float w0, float x1);
// Size test of the two sides, then the fraction rule.
std::optional<FractionReading> pair_panel_sides(const PanelSide& left, const PanelSide& right);
std::optional<float> median(std::vector<float> values);

// The accepted-width filter of the poll: a jump is believed once it repeats.
class WidthFilter {
 public:
  bool offer(std::uint32_t pid, float width);
  void clear();

 private:
  void accept(float width);
  std::uint32_t pid_ = 0;
  std::optional<float> accepted_;
  std::optional<float> pending_;
};

// ---- discovery ----
std::optional<std::pair<RosterPlayerRecord, std::uint64_t>> pick_team_representative(
    const Handle& handle, const std::vector<RosterPlayerRecord>& records, std::uint32_t team, TargetBitness b);

struct CommonLayout {
  std::uint32_t offset = 0;
  std::array<LayoutRecord, 4> records{};  // panel 0, panel 1, owner 0, owner 1
};
// buffers: panel 0, panel 1, owner 0, owner 1, each read from the object's start.
std::optional<CommonLayout> find_common_layout_offset(std::array<std::span<const std::uint8_t>, 4> buffers,
                                                      std::uint32_t rect0, std::uint32_t rect1, TargetBitness b);
struct ValidatedLayout {
  float score = 0;
  std::array<LayoutRecord, 4> records{};
};
std::optional<ValidatedLayout> validate_layout_record(std::array<std::span<const std::uint8_t>, 4> buffers,
                                                      std::array<float, 4> reference,  // w0, h0, w1, h1
                                                      std::optional<std::pair<float, float>> scale,
                                                      std::uint32_t offset);

struct AncestorChain {
  std::array<std::uint64_t, kMaxAncestors> records{};  // nearest first
  std::uint8_t count = 0;
  float origin_x = 0;
  float scale_x = 1, scale_y = 1;
};
AncestorChain compose_ancestor_chain(const Handle& handle, std::uint64_t owner, std::uint32_t record_offset,
                                     TargetBitness b);

// Finds the layout for the records of `pid` and stores it, found or not.
void discover_tracked_control(std::uint32_t pid, const Handle& handle, const std::vector<RosterPlayerRecord>& records,
                              TargetBitness b);
// Runs the discovery when the roster changed since the last one, or when the last one found
// nothing (called by the passes).
void refresh_tracked_layout(std::uint32_t pid, const Handle& handle, TargetBitness b);
std::optional<TrackedControlLayout> tracked_layout_copy();
// After a pass changed the stored roster: the layout is brought up to date and, when the
// pass built a roster, its fraction and row layout are filled from the stored records.
void after_roster_pass(std::uint32_t pid, const Handle& handle, BattleRoster* roster);

// ---- polling ----
using RecordCache = std::vector<std::pair<std::uint64_t, LayoutRecord>>;  // at most 24
std::optional<PanelSide> compose_tracked_side(const SideChain& side, const Handle& handle, const LayoutRecord& owner,
                                              RecordCache& cache);
std::optional<FractionReading> read_tracked_chains(const Handle& handle, const TrackedControlLayout& layout);
std::optional<FractionReading> read_tracked_rects(const Handle& handle, std::uint64_t rect0, std::uint64_t rect1);
std::optional<FractionReading> read_tracked_control_with_handle(memreader::GameHandleCache& cache, std::uint32_t pid,
                                                                const std::optional<TrackedControlLayout>& layout);

// The side-list fraction of the active game, filtered; none while nothing is tracked or a
// new width has not been confirmed yet.
std::optional<float> poll_tracked_control();
bool has_tracked_control();
// Forgets the layout, the filter and the poll's handle.
void reset_tracked_control();
// Whether a found layout belongs to `pid` (the layout is current for that game).
bool tracked_layout_found_for(std::uint32_t pid);
// The active pid went away: the layout counts as not found, the width filter starts over.
void forget_tracked_layout();

// ---- estimates from a roster's rectangles ----
struct DecodedPlayers {
  bool found = false;
  float fraction = 0, width = 0, right_edge = 0;
};
DecodedPlayers decode_players(const std::vector<RosterPlayerRecord>& records, float height_limit);

struct RowLayout {
  bool found = false;
  float top = 0, pitch = 0, row_height = 0;  // fractions of the width estimate
};
RowLayout estimate_team_rows(const std::vector<RosterPlayerRecord>& records, std::uint32_t team, float width);
RowLayout decode_roster(const std::vector<RosterPlayerRecord>& records);

// Fills the roster's fraction and row layout from its records.
void apply_roster_estimates(BattleRoster& roster, const std::vector<RosterPlayerRecord>& records);

}  // namespace kestrom::ears
