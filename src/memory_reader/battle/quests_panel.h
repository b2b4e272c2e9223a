#pragma once
// The player's quests as the game keeps them: objects of the class Quest, each with a
// condition object (id, target, battle modes, nations, vehicle classes and named
// parameters). A full read scans private memory for the class; the objects found are
// remembered so later reads of the same game only re-read them.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "memory_reader/process.h"
#include "quests/records.h"

namespace kestrom::quests_hud {

using memreader::Handle;
using memreader::TargetBitness;

// Offsets of the quest object and its condition object for one pointer width.
struct QuestLayout {
  std::size_t object_size, state, name, path, condition, progress, extra, zero;
  std::size_t condition_size, condition_id, modes, nations, classes, parameters, target;
};
const QuestLayout& quest_layout(TargetBitness b);

std::vector<quests::QuestRow> read_quests_hud(std::uint32_t pid);
std::optional<quests::QuestRow> read_quest_row(const Handle& handle, std::uint64_t address, TargetBitness b);
std::optional<quests::QuestRow> read_quest_row_if_type(const Handle& handle, TargetBitness b, std::uint64_t vtable,
                                                       std::uint64_t address);
std::vector<quests::QuestRow> read_quest_rows_at(const Handle& handle, TargetBitness b, std::uint64_t vtable,
                                                 const std::vector<std::uint64_t>& addresses);

// The game's containers, each capped and returning distinct values.
std::vector<std::uint32_t> read_int_list(const Handle& handle, std::uint64_t head, std::uint64_t size, TargetBitness b);
std::vector<std::uint32_t> read_int_tree(const Handle& handle, std::uint64_t head, std::uint64_t size, TargetBitness b);
std::vector<std::pair<std::string, std::string>> read_text_pair_list(const Handle& handle, std::uint64_t head,
                                                                     std::uint64_t size, TargetBitness b);

void reset_quest_address_cache();

}  // namespace kestrom::quests_hud
