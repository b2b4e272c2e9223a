#include "common/game_profile.h"

#include <memory>
#include <mutex>

#include "common/build_text.h"

namespace kestrom {

GameProfile GameProfile::defaults() {
  GameProfile p;
  p.executable_names = {"wotblitz.exe"};
  p.window_titles = {"WoT Blitz", "World of Tanks Blitz"};
  // A build setting, kept masked in the executable like the service addresses.
  p.window_class = unmask_build_text(build::game_render_class);
  p.wg_host_eu = "api.wotblitz.eu";
  p.wg_host_na = "api.wotblitz.com";
  p.wg_host_asia = "api.wotblitz.asia";
  p.wg_base_path = "/wotb";
  p.game_center_app_prefix = "wotb";
  p.store_package_prefixes = {"7458be2c.546184c62b2a0", "7458be2c.worldoftanksblitz"};
  return p;
}

namespace {
// Replaced profiles stay alive for the process: readers may still hold a reference.
std::mutex g_mutex;
std::vector<std::unique_ptr<GameProfile>>& profiles() {
  static std::vector<std::unique_ptr<GameProfile>> all = [] {
    std::vector<std::unique_ptr<GameProfile>> v;
    v.push_back(std::make_unique<GameProfile>(GameProfile::defaults()));
    return v;
  }();
  return all;
}
}  // namespace

const GameProfile& game_profile() {
  std::lock_guard lock(g_mutex);
  return *profiles().back();
}

#ifdef KESTROM_TEST_SEAMS
void set_game_profile_for_test(GameProfile profile) {
  std::lock_guard lock(g_mutex);
  profiles().push_back(std::make_unique<GameProfile>(std::move(profile)));
}
#endif

}  // namespace kestrom
