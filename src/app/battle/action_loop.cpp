/*
 * Serves the user's short battle actions, taken one code at a time from the channel until recv
 * yields nothing. The copy action gathers enemy rows, from the saved battle first and from the
 * overlay when that has none, turns them into one chat line and puts it on the clipboard. The
 * reset action empties the saved battle, the reader's and the statistics caches and the battle
 * parts of the overlay. Both report their outcome as a log line to the settings window.
 */
#include "app/battle/action_loop.h"

#include <cstdio>

#include "common/text/text.h"
#include "wg_api/client.h"

namespace kestrom::app {

namespace {

const char* const kNoBattleText = "Буфер обмена: нет данных о текущем бое. Дождитесь загрузки матча.";
const char* const kCopyFailedText = "Ошибка: не удалось скопировать данные в буфер обмена Windows.";
const char* const kResetText = "Кеш сохраненного боя сброшен.";

// Counts decoded code points, not bytes, so that the cut never splits a Cyrillic letter, which
// takes two bytes in UTF-8.
std::string first_chars(std::string_view utf8, std::size_t count) {
  std::u32string chars = text::decode_utf8(utf8);
  if (chars.size() > count) chars.resize(count);
  return text::encode_utf8(chars);
}

std::string rate_text(const StatsMap& stats, const std::string& nickname) {
  const auto it = stats.find(nickname);
  if (it == stats.end() || !it->second) return "--%";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", it->second->win_rate);
  return buf;
}

void copy_enemies(const ActionPorts& p) {
  std::vector<ShownEnemy> rows;
  StatsMap stats;
  // Rows and statistics are copied out inside the lock; the clipboard and the log then work on the
  // copies without holding it.
  p.saved->with([&](const std::optional<SavedBattleRecord>& r) {
    if (!r || r->enemies.empty()) return;
    for (const ears::RosterPlayer& e : r->enemies) rows.push_back({e.nickname, e.vehicle_name});
    stats = r->stats;
  });
  if (rows.empty() && p.overlay) {
    ShownEnemies shown = p.overlay->shown_enemies();
    if (!shown.rows.empty()) {
      rows = std::move(shown.rows);
      stats = std::move(shown.stats);
    }
  }
  if (rows.empty()) {
    send_log(p.gui, kNoBattleText);
    return;
  }
  const std::string copied = enemy_chat_text(rows, stats);
  if (p.set_clipboard && p.set_clipboard(copied)) {
    if (p.beep) p.beep();
    send_log(p.gui, "В буфер обмена скопирована техника противника для чата (" + std::to_string(rows.size()) +
                        " танков): " + copied);
  } else {
    send_log(p.gui, kCopyFailedText);
  }
}

void reset_saved_battle(const ActionPorts& p) {
  p.saved->set(std::nullopt);
  p.saved_key->set(0);
  if (p.reader) p.reader->reset_all_caches();
  if (p.reset_stats_cache) p.reset_stats_cache();
  if (p.overlay) {
    p.overlay->set_roster_active(false);
    p.overlay->clear_quests();
    p.overlay->clear_target_map();
  }
  send_log(p.gui, kResetText);
}

}  // namespace

std::string enemy_chat_text(const std::vector<ShownEnemy>& enemies, const StatsMap& stats) {
  std::string out;
  for (const ShownEnemy& e : enemies) {
    const std::string_view source = e.vehicle_name ? std::string_view(*e.vehicle_name) : std::string_view(e.nickname);
    if (!out.empty()) out += ", ";
    // Vehicle "Т-34-85" at 48.7 percent becomes "Т-34 48.7%"; the rate is looked up by nickname
    // even when the label is the vehicle.
    out += first_chars(text::trim(source), 4) + " " + rate_text(stats, e.nickname);
  }
  return out;
}

void handle_action(const ActionPorts& ports, ActionCode code) {
  if (code == kActionCopyEnemies) {
    copy_enemies(ports);
  } else {
    reset_saved_battle(ports);
  }
}

void run_action_loop(const ActionPorts& ports, ActionChannel& channel) {
  while (std::optional<ActionCode> code = channel.recv()) handle_action(ports, *code);
}

void reset_battle_cache() { wg_api::player_stats_cache_clear(); }

}  // namespace kestrom::app
