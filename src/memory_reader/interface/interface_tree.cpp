/*
 * Turns the game's battle interface into a BattleHudState with anchors, damage, kills and
 * destroyed enemies by class. The first read climbs from a roster panel to the HUD root, walks the
 * tree below it and stores addresses in a HudTreeCache; later reads fetch only the values at those
 * addresses. The tree cache is tied to the pid, bitness, root type and battle list, and a mismatch
 * causes a new walk. Class vtables have a cache of their own, because finding them is far more
 * costly. The roster cache must already hold a session for the same pid before a walk can succeed.
 */
#include "memory_reader/interface/interface_tree.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <unordered_set>

#include "common/locked.h"
#include "common/text/text.h"
#include "memory_reader/battle/roster_cache.h"
#include "memory_reader/scan.h"
#include "memory_reader/vehicles.h"
#include "quests/vocabulary.h"

namespace kestrom::quests_hud {
namespace {

bool wide(TargetBitness b) { return b == TargetBitness::Bits64; }
std::uint64_t parent_offset(TargetBitness b) { return wide(b) ? 96 : 56; }

// Counts real searches for the classes; answers from the cache do not add to it.
std::atomic<std::uint64_t> g_hud_class_lookups{0};

Locked<std::optional<HudClasses>>& class_cache() {
  static Locked<std::optional<HudClasses>> c;
  return c;
}
// Empty while read_battle_hud_tree is working, since that function moves the value out and puts it
// back at the end.
Locked<std::optional<HudTreeCache>>& tree_cache() {
  static Locked<std::optional<HudTreeCache>> c;
  return c;
}

std::uint64_t load_pointer(const std::uint8_t* p, TargetBitness b) {
  if (wide(b)) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Lower edge as a share of the root's height: y 90 and height 45 in a root of 900 give 0.15.
std::optional<float> bottom_fraction(const std::optional<memreader::ControlRect>& r, float height) {
  if (!r) return std::nullopt;
  return (r->y + r->height) / height;
}

// Names whose branches hold nothing the reader wants.
bool is_closed_branch(const std::string& name) {
  // Compared by whole name, so closing \"AllyTeamPanel\" does not close
  // \"AllyTeamPanelContainer\", which walk_tree looks for.
  static const char* const kClosed[] = {"Ammo",
                                        "BottomHUD",
                                        "PopupMenu",
                                        "AllyTeamPanel",
                                        "EnemyTeamPanel",
                                        "ConsumablesPanel",
                                        "RibbonsContainer",
                                        "FastCommandsLayer",
                                        "BeforeBattleCountdown",
                                        "RespawnPanelContainer",
                                        "ObserverButtonsContainer"};
  for (const char* c : kClosed)
    if (name == c) return true;
  return false;
}

// Goes breadth first from cache.root, so of several controls with the same name the one nearest
// the root is met first. It fills the minimap, panel and label locations and the battle mode; what
// is not found keeps its default.
void walk_tree(const Handle& handle, TargetBitness b, HudTreeCache& cache) {
  struct Entry {
    // Addresses from the root down to this control, both included; collect_control_chain needs
    // them to work out absolute positions.
    std::vector<std::uint64_t> path;
    std::uint64_t control;
    int depth;
  };
  std::deque<Entry> queue;
  queue.push_back({{cache.root}, cache.root, 0});
  std::unordered_set<std::uint64_t> visited;
  while (!queue.empty()) {
    Entry e = std::move(queue.front());
    queue.pop_front();
    // Each address is handled once, so a cycle in the game's memory cannot keep the walk going.
    if (!visited.insert(e.control).second) continue;
    // Limits the cost of a walk to 8 levels and 600 controls. Entries past a limit are dropped
    // without a read, and the queue simply drains.
    if (e.depth > 7 || visited.size() > 600) continue;
    auto name = memreader::read_control_name(handle, e.control, b);
    // A control without a readable name takes its whole branch out of the walk.
    if (!name) continue;
    if (name->find("TankPanel") != std::string::npos) continue;
    bool enter = true;
    if (*name == "Minimap") {
      // The first control that yields a non-empty chain wins. If the chain comes back empty, the
      // slot stays open for a later control of the same name.
      if (cache.minimap.empty()) {
        cache.minimap = collect_control_chain(handle, e.path, b);
        enter = false;
      }
    } else if (*name == "DamageDealt") {
      if (cache.damage_label == 0) {
        // The number is in a child named \"Text\", not in the container itself. Without that child
        // the label stays 0 and a later match may still set it.
        cache.damage_label = memreader::find_control_by_path(handle, e.control, {"Text"}, b).value_or(0);
        enter = false;
      }
    } else if (*name == "AllyTeamPanelContainer") {
      if (cache.ally_panel.empty()) {
        cache.ally_panel = collect_control_chain(handle, e.path, b);
        enter = false;
      }
    } else if (*name == "DamageStatisticsContainer") {
      // Unlike the cases above, the walk goes on into the children here.
      if (cache.damage_stats.empty()) cache.damage_stats = collect_control_chain(handle, e.path, b);
    } else if (*name == "CaptureProgressBar") {
      // The mode is inferred from which bar is present in the tree; the bar itself needs no
      // further descent.
      cache.battle_mode = quests::BattleMode::encounter;
      enter = false;
    } else if (*name == "TeamPointsBar") {
      cache.battle_mode = quests::BattleMode::supremacy;
      enter = false;
    } else if (is_closed_branch(*name)) {
      enter = false;
    }
    if (!enter) continue;
    for (std::uint64_t child : memreader::read_child_list(handle, e.control, b)) {
      Entry next{e.path, child, e.depth + 1};
      next.path.push_back(child);
      queue.push_back(std::move(next));
    }
  }
}

// Climbs at most 8 parents from a panel, which itself is not tested. A parent is the root when its
// vtable matches or, failing that, when its name is \"HUDLayer\"; an unreadable parent pointer
// ends the climb.
std::optional<std::uint64_t> find_root(const Handle& handle, std::uint64_t panel, std::uint64_t hud_vtable,
                                       TargetBitness b) {
  std::uint64_t current = panel;
  for (int step = 0; step < 8; ++step) {
    auto parent = memreader::read_remote_pointer(handle, current + parent_offset(b), b);
    if (!parent) return std::nullopt;
    current = *parent;
    auto type = memreader::read_remote_pointer(handle, current, b);
    if (type && *type == hud_vtable) return current;
    if (memreader::read_control_name(handle, current, b) == std::optional<std::string>("HUDLayer")) return current;
  }
  return std::nullopt;
}

// Locations of a new walk; none when the tree cannot be read at all.
std::optional<HudTreeCache> discover(const Handle& handle, std::uint32_t pid, TargetBitness b,
                                     const std::vector<std::uint32_t>& account_ids,
                                     const std::vector<std::string>& nicknames) {
  auto classes = lookup_hud_classes(handle, pid);
  if (!classes || classes->hud_layer == 0 || classes->text_component == 0) return std::nullopt;
  auto session = ears::game_session_copy();
  // The records supply the starting panel and the players, so a session of another process or one
  // without records cannot be used.
  if (!session || session->pid != pid || session->records.empty()) return std::nullopt;
  const auto& records = session->records;

  HudTreeCache cache;
  cache.pid = pid;
  cache.battle_list = session->battle_list;
  cache.bitness = b;
  cache.hud_layer_vtable = classes->hud_layer;
  cache.text_vtable = classes->text_component;
  // The first record is only a starting point for the climb; it need not be the own player.
  auto root = find_root(handle, records.front().panel_address, classes->hud_layer, b);
  if (!root) return std::nullopt;
  auto root_layout = memreader::find_layout_record(handle, *root, b);
  if (!root_layout) return std::nullopt;
  cache.root = *root;
  cache.root_layout_offset = root_layout->offset;
  walk_tree(handle, b, cache);

  // Tries the account id first, then the nickname, then the guess from memory, so a weaker match
  // is used only when the stronger ones fail.
  std::optional<ears::RosterPlayerRecord> own = find_own_record_by_id(records, account_ids);
  if (!own) own = find_own_record_by_name(records, nicknames);
  if (!own) own = find_own_record_fallback(handle, records, b);
  if (own) {
    // The count includes the own record, so 2 means at least one platoon mate. A key of 0 never
    // counts as a platoon, otherwise all players without one would match each other.
    cache.platoon_state = own->platoon_key != 0 && count_matching_roster_records(records, *own) >= 2
                              ? quests::PlatoonState::in_platoon
                              : quests::PlatoonState::solo;
    cache.own_player = own->player_object;
    if (auto text = read_vehicle_text(handle, own->player_object, b))
      cache.profile = vehicle_profile(*text);
    else if (own->vehicle_name)
      cache.profile = vehicle_profile(*own->vehicle_name);
    // Only the 64-bit panel is read for a direct pointer to the kills label; a 32-bit game goes by
    // the names below.
    if (wide(b)) {
      if (auto p = memreader::read_remote_pointer(handle, own->panel_address + 600, b)) cache.kills_label = *p;
    }
    if (cache.kills_label == 0)
      cache.kills_label =
          memreader::find_control_by_path(handle, own->panel_address, {"Right", "KillsHolder", "Kills"}, b).value_or(0);
    // Team 0 faces team 1; any other own team value makes 0 the enemy.
    const std::uint32_t enemy_team = own->team == 0 ? 1 : 0;
    for (const auto& r : records) {
      if (r.team != enemy_team) continue;
      // The entry is stored even if the class stays unknown; class_known 0 then makes read_values
      // pass over it.
      EnemyClassEntry e{r.player_object, 0, 0};
      std::optional<std::string> text = read_vehicle_text(handle, r.player_object, b);
      // The name in the roster record stands in when the vehicle text cannot be read from memory.
      if (!text && r.vehicle_name) text = r.vehicle_name;
      if (text) {
        const quests::VehicleProfile p = vehicle_profile(*text);
        if (p.vehicle_class) {
          e.class_known = 1;
          e.vehicle_class = *p.vehicle_class;
        }
      }
      cache.enemies.push_back(e);
    }
  } else {
    cache.platoon_state = quests::PlatoonState::unknown;
  }
  // A miss is not final: `found` stays false and read_number_text searches again on each read
  // while the label is known.
  if (auto t = find_text_component(handle, cache.damage_label, cache.text_vtable, b))
    cache.damage_text = {true, t->component, t->text_offset};
  if (auto t = find_text_component(handle, cache.kills_label, cache.text_vtable, b))
    cache.kills_text = {true, t->component, t->text_offset};
  return cache;
}

// Reads the changing values at the cached addresses. Each part fails on its own, so a missing
// minimap still leaves damage and kills. The cache is not const because the text locations may be
// renewed.
quests::BattleHudState read_values(const Handle& handle, HudTreeCache& cache) {
  const TargetBitness b = cache.bitness;
  quests::BattleHudState state;
  state.profile = cache.profile;
  state.platoon_state = cache.platoon_state;
  state.battle_mode = cache.battle_mode;

  std::uint8_t bytes[memreader::kLayoutRecordSize];
  std::optional<memreader::LayoutRecord> root;
  if (memreader::read_exact(handle, cache.root + cache.root_layout_offset, bytes, sizeof bytes)) {
    auto r = memreader::layout_record_from_bytes(std::span<const std::uint8_t, memreader::kLayoutRecordSize>(bytes));
    // A root this small is treated as unusable, which also keeps the divisions by w and h below
    // away from zero.
    if (memreader::is_valid_layout_record(r) && r.width() >= 300 && r.height() >= 200) root = r;
  }
  if (root) {
    const float w = root->width(), h = root->height();
    auto minimap = memreader::read_control_rect(handle, cache.minimap);
    if (minimap && minimap->width >= 40 && minimap->height >= 40) {
      quests::HudAnchors anchors;
      // Edges are shares of the root: x 1280 and width 320 in a root 1600 wide give 0.8 and 1.0.
      // The separate limits of 0.98 and 0.02 keep left below right, and top below bottom, even for
      // a rectangle wholly outside the root.
      anchors.minimap = {std::clamp(minimap->x / w, 0.0f, 0.98f), std::clamp(minimap->y / h, 0.0f, 0.98f),
                         std::clamp((minimap->x + minimap->width) / w, 0.02f, 1.0f),
                         std::clamp((minimap->y + minimap->height) / h, 0.02f, 1.0f)};
      anchors.damage_stats_bottom = bottom_fraction(memreader::read_control_rect(handle, cache.damage_stats), h);
      auto ally = memreader::read_control_rect(handle, cache.ally_panel);
      if (ally && ally->width > 20 && ally->height > 20) anchors.ally_panel_bottom = bottom_fraction(ally, h);
      // Anchors are set only with a usable minimap; the two panel edges are extras that may be
      // empty.
      state.anchors = anchors;
    }
  }
  // An empty damage text means unknown, whereas an empty kills text counts as zero.
  state.damage = read_number_text(handle, cache.damage_label, cache.damage_text, cache.text_vtable, b, false);
  state.kills = read_number_text(handle, cache.kills_label, cache.kills_text, cache.text_vtable, b, true);
  const std::uint64_t alive_at = wide(b) ? 144 : 96;
  if (cache.own_player != 0) {
    std::uint8_t alive = 0;
    if (memreader::read_exact(handle, cache.own_player + alive_at, &alive, 1)) state.alive_state = alive != 0 ? quests::AliveState::alive : quests::AliveState::destroyed;
  }
  for (const auto& e : cache.enemies) {
    // The class is used as an index into destroyed_per_class, so an unknown or out-of-range value
    // is passed over.
    if (e.class_known == 0 || e.vehicle_class >= quests::kClassSlots) continue;
    std::uint8_t alive = 1;
    // A failed read does not count as a destroyed vehicle.
    if (memreader::read_exact(handle, e.player_object + alive_at, &alive, 1) && alive == 0)
      ++state.destroyed_per_class[e.vehicle_class];
  }
  return state;
}

}  // namespace

std::optional<HudClasses> lookup_hud_classes(const Handle& handle, std::uint32_t pid) {
  const TargetBitness b = memreader::bitness_of(handle);
  // A class the game lacks is remembered as missing for the process too: each lookup scans
  // all of its memory, and the passes ask every 200 ms.
  auto cached = class_cache().with([&](const std::optional<HudClasses>& c) -> std::optional<std::optional<HudClasses>> {
    if (!c || c->pid != pid || c->bitness != b) return std::nullopt;
    if (c->quest == 0 && c->hud_layer == 0) return std::optional<HudClasses>();
    return std::optional<HudClasses>(*c);
  });
  if (cached) return *cached;
  memreader::ModuleHint hint;
  auto find = [&](std::string_view name) {
    return memreader::find_vtable_by_rtti_name(handle, name, b, hint).value_or(0);
  };
  g_hud_class_lookups.fetch_add(1);
  HudClasses classes;
  // The explicit length of 12 takes in the terminating zero after the 11 characters; the other two
  // names do the same.
  classes.quest = find(std::string_view(".?AVQuest@@\0", 12));
  classes.hud_layer = find(std::string_view(".?AVHUDLayer@@\0", 15));
  classes.text_component = find(std::string_view(".?AVUITextComponent@DAVA@@\0", 27));
  classes.pid = pid;
  classes.bitness = b;
  class_cache().set(classes);
  // One class being absent is not a failure: its field is 0, so callers must test the fields they
  // need, as discover does.
  if (classes.quest == 0 && classes.hud_layer == 0) return std::nullopt;
  return classes;
}

std::uint64_t hud_class_lookups() { return g_hud_class_lookups.load(); }

// Looks in the control for a begin/end pointer pair whose range holds a numeric text object with
// the given vtable. Zero for the label or the vtable gives no result, so callers may pass a label
// that was never found.
std::optional<TextComponent> find_text_component(const Handle& handle, std::uint64_t control,
                                                 std::uint64_t text_vtable, TargetBitness b) {
  if (control == 0 || text_vtable == 0) return std::nullopt;
  std::uint8_t bytes[336];
  if (!memreader::read_exact(handle, control, bytes, sizeof bytes)) return std::nullopt;
  const std::size_t ps = memreader::pointer_size(b);
  auto try_pair = [&](std::size_t at) -> std::optional<TextComponent> {
    const std::uint64_t begin = load_pointer(bytes + at, b), end = load_pointer(bytes + at + ps, b);
    if (auto t = memreader::find_numeric_text_object(handle, b, text_vtable, begin, end))
      return TextComponent{t->object, t->text_offset};
    return std::nullopt;
  };
  if (auto t = try_pair(wide(b) ? 296 : 228)) return t;
  // When the usual offset fails, each pointer-sized slot from 256 or 188 on is tried as the start
  // of a pair, as long as both pointers lie within the 336 bytes read.
  for (std::size_t at = wide(b) ? 256 : 188; at + 2 * ps <= sizeof bytes; at += ps)
    if (auto t = try_pair(at)) return t;
  return std::nullopt;
}

// Reads through the cached component when it still has the right type, and otherwise searches
// again from the label within the same call.
std::optional<std::uint32_t> read_number_text(const Handle& handle, std::uint64_t label, NumberTextCache& cache,
                                              std::uint64_t text_vtable, TargetBitness b, bool empty_is_zero) {
  std::optional<std::string> text;
  if (cache.found) {
    auto type = memreader::read_remote_pointer(handle, cache.component, b);
    // The type is checked before each use, because the game may have freed the component and
    // reused its address.
    if (type && *type == text_vtable) text = memreader::read_game_string(handle, cache.component + cache.text_offset, b);
    if (!text) cache = {};
  }
  // The cleared cache lets this search run; a new hit is stored for the next read.
  if (!text && !cache.found && label != 0) {
    if (auto t = find_text_component(handle, label, text_vtable, b)) {
      cache = {true, t->component, t->text_offset};
      text = memreader::read_game_string(handle, t->component + t->text_offset, b);
    }
  }
  if (!text) return std::nullopt;
  std::uint64_t value = 0;
  bool any = false;
  for (char c : *text) {
    // Characters other than digits are skipped, so \"1 234\" reads as 1234.
    if (c < '0' || c > '9') continue;
    any = true;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit stops long before the 64-bit value could wrap, and the cast at the
    // end loses nothing.
    if (value > 0xFFFFFFFFULL) return std::nullopt;
  }
  if (!any) return empty_is_zero ? std::optional<std::uint32_t>(0) : std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// Follows two pointers from the player object to a vehicle object and takes its first string, or
// the second when the first is unreadable or empty.
std::optional<std::string> read_vehicle_text(const Handle& handle, std::uint64_t player_object, TargetBitness b) {
  auto v = memreader::read_remote_pointer(handle, player_object + (wide(b) ? 72 : 36), b);
  if (!v) return std::nullopt;
  auto w = memreader::read_remote_pointer(handle, *v + (wide(b) ? 80 : 52), b);
  if (!w) return std::nullopt;
  auto first = memreader::read_game_string(handle, *w + (wide(b) ? 48 : 32), b);
  if (first && !first->empty()) return first;
  return memreader::read_game_string(handle, *w + (wide(b) ? 16 : 8), b);
}

ControlChain collect_control_chain(const Handle& handle, const std::vector<std::uint64_t>& path, TargetBitness b) {
  ControlChain chain;
  // Starts at index 1 to leave out the root, so rectangles come out relative to the root, as the
  // fractions in read_values need. A control without a layout record is left out of the chain.
  for (std::size_t i = 1; i < path.size(); ++i)
    if (auto l = memreader::find_layout_record(handle, path[i], b)) chain.push_back({path[i], l->offset});
  return chain;
}

std::optional<ears::RosterPlayerRecord> find_own_record_by_id(const std::vector<ears::RosterPlayerRecord>& records,
                                                              const std::vector<std::uint32_t>& ids) {
  // An account id of 0 stands for no id and is not matched, even if `ids` contains 0.
  for (const auto& r : records)
    if (r.account_id != 0 && std::find(ids.begin(), ids.end(), r.account_id) != ids.end()) return r;
  return std::nullopt;
}

std::optional<ears::RosterPlayerRecord> find_own_record_by_name(const std::vector<ears::RosterPlayerRecord>& records,
                                                                const std::vector<std::string>& nicknames) {
  for (const auto& r : records)
    for (const auto& n : nicknames)
      if (!n.empty() && text::ascii_iequals(r.nickname, n)) return r;
  return std::nullopt;
}

std::optional<ears::RosterPlayerRecord> find_own_record_fallback(const Handle& handle,
                                                                 const std::vector<ears::RosterPlayerRecord>& records,
                                                                 TargetBitness b) {
  for (const auto& r : records) {
    // The test depends on bitness: 64-bit looks for the value 2 in the player object, while 32-bit
    // takes the first team 0 record that has an account id.
    if (wide(b)) {
      if (memreader::read_u32(handle, r.player_object + 32) == std::optional<std::uint32_t>(2)) return r;
    } else if (r.team == 0 && r.account_id != 0) {
      return r;
    }
  }
  return std::nullopt;
}

// Counts the given record too when it is in the list. Key and team must both agree, so equal keys
// on opposite teams are not joined.
std::size_t count_matching_roster_records(const std::vector<ears::RosterPlayerRecord>& records,
                                          const ears::RosterPlayerRecord& record) {
  return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [&](const ears::RosterPlayerRecord& r) {
    return r.platoon_key == record.platoon_key && r.team == record.team;
  }));
}

// Hands the vehicle table to the quest code as a callback, which returns nothing for a code the
// table does not know.
quests::VehicleProfile vehicle_profile(std::string_view identifier) {
  return quests::nation_id_from_word(identifier, [](std::string_view name) -> std::optional<quests::VehicleTableFacts> {
    auto info = vehicles::find_by_code(name);
    if (!info) return std::nullopt;
    return quests::VehicleTableFacts{info->tier, info->class_code, info->nation_code};
  });
}

std::optional<quests::BattleHudState> read_battle_hud_tree(std::uint32_t pid, const std::vector<std::uint32_t>& account_ids,
                                                           const std::vector<std::string>& nicknames) {
  auto handle = memreader::open_game_process(pid, platform::kProcessQueryInformation | platform::kProcessVmRead);
  if (!handle) return std::nullopt;
  const TargetBitness b = memreader::bitness_of(*handle);
  // The cache is taken out so that the slow memory reads run without holding its lock. Until it is
  // put back, another caller finds it empty and does its own walk.
  std::optional<HudTreeCache> cache = tree_cache().with([](std::optional<HudTreeCache>& c) {
    std::optional<HudTreeCache> taken = std::move(c);
    c.reset();
    return taken;
  });
  if (cache) {
    auto type = memreader::read_remote_pointer(*handle, cache->root, b);
    // A new battle in the same game keeps its interface but not its players.
    const std::uint64_t battle_list = ears::game_session().with(
        [](const std::optional<ears::GameSession>& g) -> std::uint64_t { return g ? g->battle_list : 0; });
    // The root's vtable is read afresh because its address may now belong to something else.
    const bool valid = cache->pid == pid && cache->bitness == b && type && *type == cache->hud_layer_vtable &&
                       cache->battle_list == battle_list;
    if (!valid) cache.reset();
  }
  if (!cache) cache = discover(*handle, pid, b, account_ids, nicknames);
  // The shared cache stays empty after a failed walk, so the next call tries again from the start.
  if (!cache) return std::nullopt;
  quests::BattleHudState state = read_values(*handle, *cache);
  // Stored only after the values are read, so that text locations renewed by read_values are kept.
  tree_cache().set(std::move(cache));
  return state;
}

// Drops the tree but keeps the class vtables, so the next read walks again without a new class
// search.
void reset_hud_tree_cache() { tree_cache().set(std::nullopt); }

// Also forgets the classes, including those remembered as missing, so the next lookup searches
// memory again.
void reset_hud_caches() {
  reset_hud_tree_cache();
  class_cache().set(std::nullopt);
}

}  // namespace kestrom::quests_hud
