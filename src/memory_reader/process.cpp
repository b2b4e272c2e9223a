#include "memory_reader/process.h"
#include "memory_reader/battle/roster_cache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "common/game_profile.h"
#include "common/locked.h"
#include "common/text/text.h"
#include "memory_reader/diagnostics.h"
#include "memory_reader/scan.h"
#include "memory_reader/interface/interface_tree.h"
#include "memory_reader/battle/markers.h"
#include "memory_reader/battle/quests_panel.h"
#include "memory_reader/battle/targeting.h"
#include "memory_reader/interface/tracked_control.h"

namespace kestrom::memreader {

TargetBitness bitness_of(const Handle& handle) {
  auto wow = handle.is_wow64();
  return (wow && !*wow) ? TargetBitness::Bits64 : TargetBitness::Bits32;
}

bool read_exact(const Handle& handle, std::uint64_t address, void* out, std::size_t length) {
  if (length == 0 || address < kLowestReadable) return false;
  return handle.read(address, out, length) == length;
}

std::optional<std::uint32_t> read_u32(const Handle& handle, std::uint64_t address) {
  std::uint32_t v = 0;
  if (!read_exact(handle, address, &v, sizeof v)) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> read_u64(const Handle& handle, std::uint64_t address) {
  std::uint64_t v = 0;
  if (!read_exact(handle, address, &v, sizeof v)) return std::nullopt;
  return v;
}

std::optional<std::uint64_t> read_remote_pointer(const Handle& handle, std::uint64_t address, TargetBitness b) {
  std::optional<std::uint64_t> p;
  if (b == TargetBitness::Bits64)
    p = read_u64(handle, address);
  else if (auto v = read_u32(handle, address))
    p = *v;
  if (!p || !is_valid_pointer(*p, b)) return std::nullopt;
  return p;
}

namespace {

template <class T>
T load_le(std::span<const std::uint8_t> bytes, std::size_t at) {
  T v{};
  std::memcpy(&v, bytes.data() + at, sizeof v);
  return v;
}

}  // namespace

std::optional<std::string> decode_game_string(const Handle& handle, std::span<const std::uint8_t> object,
                                              TargetBitness b) {
  if (object.size() < game_string_size(b)) return std::nullopt;
  std::uint64_t size = 0, capacity = 0, pointer = 0;
  if (b == TargetBitness::Bits64) {
    size = load_le<std::uint64_t>(object, 16);
    capacity = load_le<std::uint64_t>(object, 24);
    pointer = load_le<std::uint64_t>(object, 0);
  } else {
    size = load_le<std::uint32_t>(object, 16);
    capacity = load_le<std::uint32_t>(object, 20);
    pointer = load_le<std::uint32_t>(object, 0);
  }
  if (capacity < 1 || capacity > 256 || capacity < size) return std::nullopt;
  if (size == 0) return std::string();
  std::string out(static_cast<std::size_t>(size), '\0');
  if (capacity < 16) {
    std::memcpy(out.data(), object.data(), out.size());
  } else {
    if (!is_valid_pointer(pointer, b)) return std::nullopt;
    if (!read_exact(handle, pointer, out.data(), out.size())) return std::nullopt;
  }
  if (!text::is_valid_utf8(out)) return std::nullopt;
  return out;
}

std::optional<std::string> decode_game_string_64(const Handle& handle, std::span<const std::uint8_t> object) {
  return decode_game_string(handle, object, TargetBitness::Bits64);
}
std::optional<std::string> decode_game_string_32(const Handle& handle, std::span<const std::uint8_t> object) {
  return decode_game_string(handle, object, TargetBitness::Bits32);
}

std::optional<std::string> read_game_string(const Handle& handle, std::uint64_t address, TargetBitness b) {
  std::uint8_t object[32] = {};
  std::size_t n = game_string_size(b);
  if (!read_exact(handle, address, object, n)) return std::nullopt;
  return decode_game_string(handle, std::span<const std::uint8_t>(object, n), b);
}
std::optional<std::string> read_game_string_64(const Handle& handle, std::uint64_t address) {
  return read_game_string(handle, address, TargetBitness::Bits64);
}
std::optional<std::string> read_game_string_32(const Handle& handle, std::uint64_t address) {
  return read_game_string(handle, address, TargetBitness::Bits32);
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> collect_pointer_fields(const Handle& handle,
                                                                           std::span<const std::uint64_t> objects,
                                                                           std::uint64_t field_offset,
                                                                           TargetBitness b) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (std::uint64_t obj : objects) {
    if (obj > UINT64_MAX - field_offset) continue;
    if (auto p = read_remote_pointer(handle, obj + field_offset, b)) out.emplace_back(obj, *p);
  }
  return out;
}

namespace {

bool spaces_and_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || (c >= '0' && c <= '9'); });
}

}  // namespace

std::optional<NumericTextObject> find_numeric_text_object(const Handle& handle, TargetBitness b,
                                                          std::uint64_t expected_type, std::uint64_t array_begin,
                                                          std::uint64_t array_end) {
  const std::uint64_t ps = pointer_size(b);
  const std::uint64_t element = b == TargetBitness::Bits64 ? 24 : 12;
  const std::uint64_t max_inner = b == TargetBitness::Bits64 ? 128 : 64;
  const std::uint32_t usual = b == TargetBitness::Bits64 ? 88 : 68;
  if (array_begin >= array_end || !is_valid_pointer(array_begin, b)) return std::nullopt;
  std::uint64_t bytes = array_end - array_begin;
  if (bytes > 20 * element || bytes % element != 0) return std::nullopt;

  for (std::uint64_t el = array_begin; el < array_end; el += element) {
    auto begin2 = read_remote_pointer(handle, el, b);
    if (!begin2) continue;
    std::optional<std::uint64_t> end2;
    if (b == TargetBitness::Bits64)
      end2 = read_u64(handle, el + ps);
    else if (auto v = read_u32(handle, el + ps))
      end2 = *v;
    if (!end2 || *begin2 >= *end2) continue;
    std::uint64_t span = *end2 - *begin2;
    if (span > max_inner || span % ps != 0) continue;
    for (std::uint64_t slot = *begin2; slot < *end2; slot += ps) {
      auto object = read_remote_pointer(handle, slot, b);
      if (!object) continue;
      auto type = read_remote_pointer(handle, *object, b);
      if (!type || *type != expected_type) continue;
      if (auto t = read_game_string(handle, *object + usual, b); t && spaces_and_digits(*t))
        return NumericTextObject{*object, usual};
      std::optional<std::uint32_t> first_empty;
      for (std::uint32_t off = 32; off <= 128; off += 4) {
        auto t = read_game_string(handle, *object + off, b);
        if (!t) continue;
        if (!t->empty() && spaces_and_digits(*t)) return NumericTextObject{*object, off};
        if (t->empty() && !first_empty) first_empty = off;
      }
      if (first_empty) return NumericTextObject{*object, *first_empty};
    }
  }
  return std::nullopt;
}

// ---- opening ----

std::unique_ptr<Handle> open_game_process(std::uint32_t pid, std::uint32_t access, const Opener& opener) {
  auto opened = opener ? opener(pid, access) : platform::open_process(pid, access);
  if (!opened) {
    note_open_failure(opened.error());
    return nullptr;
  }
  note_open_success();
  return std::move(*opened);
}

GameHandleCache::GameHandleCache(std::uint32_t access, Opener opener) : access_(access), opener_(std::move(opener)) {}

const Handle* GameHandleCache::acquire(std::uint32_t pid) {
  if (handle_ && pid_ == pid) return handle_.get();
  reset();
  handle_ = open_game_process(pid, access_, opener_);
  if (handle_) pid_ = pid;
  return handle_.get();
}

void GameHandleCache::reset() {
  handle_.reset();
  pid_ = 0;
}

// ---- discovery ----

bool is_game_executable_name(std::u16string_view exe_name, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    if (name.size() != exe_name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      char16_t u = exe_name[i];
      if (u >= 128) {
        same = false;
        break;
      }
      if (u >= u'A' && u <= u'Z') u = static_cast<char16_t>(u - u'A' + u'a');
      same = u == static_cast<unsigned char>(name[i]);
    }
    if (same) return true;
  }
  return false;
}

DiscoveryBackend DiscoveryBackend::system() {
  DiscoveryBackend b;
  b.snapshot = [] { return platform::list_processes(); };
  b.probe = [](std::uint32_t pid) {
    return platform::open_process(pid, platform::kProcessQueryInformation).has_value();
  };
  b.names = [] { return game_profile().executable_names; };
  b.clock = Clock::real();
  return b;
}

DiscoveryBackend DiscoveryBackend::system_among(std::vector<std::uint32_t> pids) {
  DiscoveryBackend b = system();
  b.snapshot = [pids = std::move(pids)]() -> std::optional<std::vector<platform::ProcessEntry>> {
    auto entries = platform::list_processes();
    if (!entries) return entries;
    std::erase_if(*entries, [&](const platform::ProcessEntry& e) {
      return std::find(pids.begin(), pids.end(), e.pid) == pids.end();
    });
    return entries;
  };
  return b;
}

DiscoveryBackend DiscoveryBackend::only(std::uint32_t pid) {
  // From the system's list: Windows still opens a process that has ended while a handle to
  // it lives on.
  DiscoveryBackend b = system_among({pid});
  b.names = nullptr;
  return b;
}

struct PidDiscovery::State {
  enum class Kind { never, empty, pids } kind = Kind::never;
  std::vector<std::uint32_t> pids;
  Clock::steady_time found_at{};
  std::mutex mutex;
};

PidDiscovery::PidDiscovery(DiscoveryBackend backend)
    : backend_(std::move(backend)), state_(std::make_shared<State>()) {}

std::vector<std::uint32_t> PidDiscovery::find() {
  using namespace std::chrono;
  {
    std::lock_guard lock(state_->mutex);
    auto elapsed = backend_.clock->now() - state_->found_at;  // negative counts as fresh
    if (state_->kind == State::Kind::pids && elapsed < milliseconds(1200)) {
      bool all_open = std::all_of(state_->pids.begin(), state_->pids.end(),
                                  [&](std::uint32_t pid) { return backend_.probe(pid); });
      if (all_open) return state_->pids;
    } else if (state_->kind == State::Kind::empty && elapsed < seconds(1)) {
      return {};
    }
  }
  std::vector<std::uint32_t> found;
  if (auto entries = backend_.snapshot()) {
    const std::optional<std::vector<std::string>> names =
        backend_.names ? std::optional(backend_.names()) : std::nullopt;
    for (const auto& e : *entries) {
      std::u16string_view name(e.exe_name);
      if (auto nul = name.find(u'\0'); nul != std::u16string_view::npos) name = name.substr(0, nul);
      if (name.size() > 260) name = name.substr(0, 260);
      if (e.pid == 0 || (names && !is_game_executable_name(name, *names))) continue;
      if (std::find(found.begin(), found.end(), e.pid) == found.end()) found.push_back(e.pid);
    }
  }
  std::lock_guard lock(state_->mutex);
  state_->kind = found.empty() ? State::Kind::empty : State::Kind::pids;
  state_->pids = found;
  state_->found_at = backend_.clock->now();
  return found;
}

void PidDiscovery::reset() {
  std::lock_guard lock(state_->mutex);
  state_->kind = State::Kind::never;
  state_->pids.clear();
}

PidDiscovery& system_game_processes() {
  static PidDiscovery discovery(DiscoveryBackend::system());
  return discovery;
}

namespace {
std::atomic<std::uint32_t> g_game_window_pid{0};
}  // namespace

std::vector<std::uint32_t> find_game_process_ids() { return system_game_processes().find(); }

std::optional<std::uint32_t> choose_game_pid(const std::vector<std::uint32_t>& pids, std::uint32_t window_pid) {
  if (pids.empty()) return std::nullopt;
  if (pids.size() > 1 && window_pid != 0 && std::find(pids.begin(), pids.end(), window_pid) != pids.end())
    return window_pid;
  return pids.front();
}

std::optional<std::uint32_t> pick_game_pid() { return pick_game_pid(system_game_processes()); }

std::optional<std::uint32_t> pick_game_pid(PidDiscovery& games) {
  return choose_game_pid(games.find(), g_game_window_pid.load());
}

void set_game_window_pid(std::uint32_t pid) { g_game_window_pid.store(pid); }

void reset_all_caches() {
  ears::clear_active_pid();
  system_game_processes().reset();
  reset_tank_panel_cache();
  ears::game_session().set(std::nullopt);
  ears::forget_gun_status_class();
  ears::forget_gun_status_location();
  ears::set_last_panel_address(0);
  reset_battle_caches();
  ears::reset_tracked_control();
  quests_hud::reset_hud_caches();
  quests_hud::reset_quest_address_cache();
  markers::reset_markers();
  targeting::close_handles();
}

}  // namespace kestrom::memreader
