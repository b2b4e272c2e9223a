/*
 * Collects the unfinished quests held in the game process by finding the quest objects in its
 * memory and decoding them. read_quests_hud looks up the class's table pointer, tries the
 * addresses remembered from the last successful scan, and only when they yield no row searches the
 * process's private memory for that pointer. Each candidate goes through read_quest_row, which
 * copies the object and its condition and follows their containers. The remembered addresses are
 * the only state kept between calls, and reset_quest_address_cache drops them.
 */
#include "memory_reader/battle/quests_panel.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "common/locked.h"
#include "common/text/text.h"
#include "memory_reader/interface/interface_tree.h"

namespace kestrom::quests_hud {
namespace {

// The values are positional, so both rows must follow the field order of QuestLayout. One is for
// 64-bit game processes, the other for 32-bit ones.
constexpr QuestLayout kQuest64{152, 8, 24, 56, 88, 96, 100, 144, 776, 80, 448, 616, 632, 680, 768};
constexpr QuestLayout kQuest32{104, 4, 12, 36, 60, 64, 68, 100, 480, 56, 304, 388, 396, 420, 472};

// Addresses are meaningful only together with the process and the table pointer they were found
// with, so all three are stored and checked as one.
struct QuestAddressCache {
  std::uint64_t vtable = 0;
  std::uint32_t pid = 0;
  std::vector<std::uint64_t> addresses;
};
Locked<std::optional<QuestAddressCache>>& address_cache() {
  static Locked<std::optional<QuestAddressCache>> c;
  return c;
}

// Copies with memcpy because the bytes may not be aligned; a 32-bit pointer is widened with zeros.
std::uint64_t load_pointer(const std::uint8_t* p, TargetBitness b) {
  if (b == TargetBitness::Bits64) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
std::uint32_t load_u32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

std::optional<std::string> string_in(const Handle& handle, const std::vector<std::uint8_t>& bytes, std::size_t at,
                                     TargetBitness b) {
  const std::size_t n = memreader::game_string_size(b);
  if (at + n > bytes.size()) return std::nullopt;
  return memreader::decode_game_string(handle, std::span<const std::uint8_t>(bytes.data() + at, n), b);
}

// Head pointer and element count of a container field.
std::pair<std::uint64_t, std::uint64_t> container_at(const std::vector<std::uint8_t>& bytes, std::size_t at,
                                                     TargetBitness b) {
  const std::size_t ps = memreader::pointer_size(b);
  return {load_pointer(bytes.data() + at, b), load_pointer(bytes.data() + at + ps, b)};
}

}  // namespace

const QuestLayout& quest_layout(TargetBitness b) { return b == TargetBitness::Bits64 ? kQuest64 : kQuest32; }

// Walks a circular linked list in the game's memory. The head node carries no value and points to
// the first element, so the walk ends on reaching it again. Sizes outside 1..32 give an empty
// list, and a failed read returns what was gathered so far.
std::vector<std::uint32_t> read_int_list(const Handle& handle, std::uint64_t head, std::uint64_t size, TargetBitness b) {
  std::vector<std::uint32_t> out;
  if (size < 1 || size > 32 || !memreader::is_valid_pointer(head, b)) return out;
  auto next = memreader::read_remote_pointer(handle, head, b);
  if (!next) return out;
  const std::size_t ps = memreader::pointer_size(b);
  std::uint64_t node = *next;
  // The step limit ends the walk even if the links are changing and never lead back to the head.
  for (int walked = 0; walked < 32 && memreader::is_valid_pointer(node, b) && node != head; ++walked) {
    std::uint8_t bytes[24];
    if (!memreader::read_exact(handle, node, bytes, 3 * ps)) break;
    // A node is the next pointer, the previous pointer and then the value, so the value sits at
    // byte 16 or 8.
    const std::uint32_t value = load_u32(bytes + 2 * ps);
    if (std::find(out.begin(), out.end(), value) == out.end()) out.push_back(value);
    node = load_pointer(bytes, b);
  }
  return out;
}

// Walks a binary search tree whose head node keeps the root in its second pointer. Values come in
// visiting order, not sorted: a root 5 with children 3 and 8 gives 5, 8, 3, because the right
// child is pushed last and popped first.
std::vector<std::uint32_t> read_int_tree(const Handle& handle, std::uint64_t head, std::uint64_t size, TargetBitness b) {
  std::vector<std::uint32_t> out;
  if (size < 1 || size > 32 || !memreader::is_valid_pointer(head, b)) return out;
  const std::size_t ps = memreader::pointer_size(b);
  auto root = memreader::read_remote_pointer(handle, head + ps, b);
  if (!root) return out;
  const bool w = b == TargetBitness::Bits64;
  const std::size_t node_size = w ? 32 : 20, nil_at = w ? 25 : 13, key_at = w ? 28 : 16;
  std::vector<std::uint64_t> stack{*root};
  std::unordered_set<std::uint64_t> visited;
  while (!stack.empty()) {
    const std::uint64_t node = stack.back();
    stack.pop_back();
    if (!memreader::is_valid_pointer(node, b)) continue;
    // A node already seen, or one beyond the first 64, is skipped, so damaged links cannot keep
    // the loop running.
    if (!visited.insert(node).second || visited.size() > 64) continue;
    std::uint8_t bytes[32];
    if (!memreader::read_exact(handle, node, bytes, node_size)) continue;
    // Marks the end node that empty branches point to; its key is not a value.
    if (bytes[nil_at] != 0) continue;
    const std::uint32_t key = load_u32(bytes + key_at);
    if (std::find(out.begin(), out.end(), key) == out.end()) out.push_back(key);
    const std::uint64_t left = load_pointer(bytes, b), right = load_pointer(bytes + 2 * ps, b);
    if (memreader::is_valid_pointer(left, b)) stack.push_back(left);
    if (memreader::is_valid_pointer(right, b)) stack.push_back(right);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> read_text_pair_list(const Handle& handle, std::uint64_t head,
                                                                     std::uint64_t size, TargetBitness b) {
  std::vector<std::pair<std::string, std::string>> out;
  if (size < 1 || size > 16 || !memreader::is_valid_pointer(head, b)) return out;
  auto next = memreader::read_remote_pointer(handle, head, b);
  if (!next) return out;
  const bool w = b == TargetBitness::Bits64;
  // After two links come two strings: 16 + 32 + 32 = 80 bytes in a 64-bit process, 8 + 24 + 24 =
  // 56 in a 32-bit one.
  const std::size_t node_size = w ? 80 : 56, first_at = w ? 16 : 8, second_at = w ? 48 : 32;
  std::uint64_t node = *next;
  for (int walked = 0; walked < 16 && memreader::is_valid_pointer(node, b) && node != head; ++walked) {
    std::vector<std::uint8_t> bytes(node_size);
    if (!memreader::read_exact(handle, node, bytes.data(), node_size)) break;
    auto key = string_in(handle, bytes, first_at, b);
    auto value = string_in(handle, bytes, second_at, b);
    // A pair with one undecodable half is left out, but the walk goes on to the next node.
    if (key && value) out.emplace_back(std::move(*key), std::move(*value));
    node = load_pointer(bytes.data(), b);
  }
  return out;
}

// Decodes one object, or returns nothing if a check fails. The checks also weed out memory that
// merely contains the table pointer, since the scan calls this for each aligned match.
std::optional<quests::QuestRow> read_quest_row(const Handle& handle, std::uint64_t address, TargetBitness b) {
  const QuestLayout& l = quest_layout(b);
  if (address < 0x10000) return std::nullopt;
  std::vector<std::uint8_t> q(l.object_size);
  if (!memreader::read_exact(handle, address, q.data(), q.size())) return std::nullopt;
  if (load_u32(q.data() + l.state) != 1 || load_u32(q.data() + l.zero) != 0) return std::nullopt;
  quests::QuestRow row;
  // An unreadable name becomes an empty string and the row survives; an unreadable path or
  // condition id rejects it.
  row.name = string_in(handle, q, l.name, b).value_or("");
  if (row.name.size() > 6 && text::starts_with(row.name, "avatar_")) return std::nullopt;
  auto path = string_in(handle, q, l.path, b);
  if (!path || path->size() < 5) return std::nullopt;
  const bool regular = path->size() > 7 && text::starts_with(*path, "regular/");
  const bool other = path->compare(0, 5, "bpwp/") == 0 || path->compare(0, 5, "clan/") == 0;
  if (!regular && !other) return std::nullopt;
  row.path = std::move(*path);
  const std::uint64_t condition = load_pointer(q.data() + l.condition, b);
  if (!memreader::is_valid_pointer(condition, b)) return std::nullopt;
  row.current_progress = load_u32(q.data() + l.progress);
  row.extra_counter = load_u32(q.data() + l.extra);
  std::vector<std::uint8_t> c(l.condition_size);
  if (!memreader::read_exact(handle, condition, c.data(), c.size())) return std::nullopt;
  row.target = load_u32(c.data() + l.target);
  // Finished quests are left out: 3 of 5 is kept, 5 of 5 is not, and a target of 0 never passes.
  if (!(row.current_progress < row.target)) return std::nullopt;
  auto id = string_in(handle, c, l.condition_id, b);
  if (!id || id->empty()) return std::nullopt;
  row.condition_id = std::move(*id);
  auto [modes_head, modes_size] = container_at(c, l.modes, b);
  row.modes = read_int_list(handle, modes_head, modes_size, b);
  auto [nations_head, nations_size] = container_at(c, l.nations, b);
  row.nations = read_int_tree(handle, nations_head, nations_size, b);
  auto [classes_head, classes_size] = container_at(c, l.classes, b);
  row.classes = read_int_tree(handle, classes_head, classes_size, b);
  auto [params_head, params_size] = container_at(c, l.parameters, b);
  row.parameters = read_text_pair_list(handle, params_head, params_size, b);
  row.object_address = address;
  row.kind = 1;
  return row;
}

// For remembered addresses: the object may have been freed since the scan, so its first pointer is
// checked before the fields are decoded.
std::optional<quests::QuestRow> read_quest_row_if_type(const Handle& handle, TargetBitness b, std::uint64_t vtable,
                                                       std::uint64_t address) {
  auto type = memreader::read_remote_pointer(handle, address, b);
  if (!type || *type != vtable) return std::nullopt;
  return read_quest_row(handle, address, b);
}

std::vector<quests::QuestRow> read_quest_rows_at(const Handle& handle, TargetBitness b, std::uint64_t vtable,
                                                 const std::vector<std::uint64_t>& addresses) {
  std::vector<quests::QuestRow> rows;
  for (std::uint64_t a : addresses)
    if (auto r = read_quest_row_if_type(handle, b, vtable, a)) rows.push_back(std::move(*r));
  return rows;
}

std::vector<quests::QuestRow> read_quests_hud(std::uint32_t pid) {
  // Access is limited to querying and reading. A failed open gives the same empty result as having
  // no quests.
  auto handle = memreader::open_game_process(pid, platform::kProcessQueryInformation | platform::kProcessVmRead);
  if (!handle) return {};
  auto classes = lookup_hud_classes(*handle, pid);
  if (!classes || classes->quest == 0) return {};
  const TargetBitness b = classes->bitness;
  const std::uint64_t vtable = classes->quest;

  std::vector<quests::QuestRow> cached = address_cache().with([&](const std::optional<QuestAddressCache>& c) {
    std::vector<quests::QuestRow> rows;
    if (!c || c->pid != pid || c->vtable != vtable || c->addresses.empty()) return rows;
    // The first address stands for the whole set: if it no longer holds a quest object, the cached
    // rows are given up and the scan runs.
    auto first = memreader::read_remote_pointer(*handle, c->addresses.front(), b);
    if (!first || *first != vtable) return rows;
    return read_quest_rows_at(*handle, b, vtable, c->addresses);
  });
  if (!cached.empty()) return cached;

  // Objects begin with the class's table pointer at a pointer-aligned address.
  const std::size_t ps = memreader::pointer_size(b);
  // Only the first pointer-size bytes are searched for, so a 32-bit process is matched on the low
  // four.
  std::uint8_t needle[8];
  std::memcpy(needle, &vtable, 8);  // little-endian: the low bytes first in both widths
  const std::uint64_t limit = b == TargetBitness::Bits64 ? 0x7FFFFFFEFFFFULL : 0x7FFE0000ULL;
  std::vector<std::uint8_t> buffer(0x400000);
  std::vector<quests::QuestRow> rows;
  std::vector<std::uint64_t> addresses;
  std::uint64_t address = 0x10000;
  while (address < limit) {
    auto region = handle->query(address);
    if (!region) break;
    const std::uint64_t end = region->base + region->size;
    // A region that does not move the address forward would repeat forever, so it ends the scan.
    if (end <= address) break;
    // Only committed private regions of at most 64 MiB that are read-write and not guarded are
    // searched. The mask keeps both flags, so equality means read-write set and guard clear.
    const bool searched = region->size > 0 && region->size <= 0x4000000 && region->state == platform::kMemCommit &&
                          region->type == platform::kMemPrivate &&
                          (region->protect & (platform::kPageGuard | platform::kPageReadWrite)) == platform::kPageReadWrite;
    if (searched) {
      // Regions start on page boundaries and the 4 MiB buffer is a multiple of the pointer size,
      // so an aligned pointer never straddles two chunks.
      for (std::uint64_t chunk = region->base; chunk < end; chunk += buffer.size()) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), end - chunk));
        const std::size_t got = handle->read(chunk, buffer.data(), want);
        if (got != want || got < ps) continue;
        const std::uint8_t* data = buffer.data();
        std::size_t pos = 0;
        while (pos + ps <= got) {
          const void* hit = std::search(data + pos, data + got, needle, needle + ps);
          const std::size_t at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
          // With no match the search returns the end of the data, so at equals got and the loop
          // stops here.
          if (at + ps > got) break;
          if (at % ps != 0) {
            // Continues at the next aligned position: with 8-byte pointers a match at 13 resumes
            // at 16, and no aligned position is passed over.
            pos = (at / ps + 1) * ps;
            continue;
          }
          if (auto row = read_quest_row(*handle, chunk + at, b)) {
            rows.push_back(std::move(*row));
            addresses.push_back(chunk + at);
          }
          pos = at + ps;
        }
      }
    }
    address = end;
  }
  // Only addresses that gave a row are remembered, in scan order. An empty scan leaves the earlier
  // entry in place, to be checked again on the next call.
  if (!rows.empty()) address_cache().set(QuestAddressCache{vtable, pid, addresses});
  return rows;
}

void reset_quest_address_cache() { address_cache().set(std::nullopt); }

}  // namespace kestrom::quests_hud
