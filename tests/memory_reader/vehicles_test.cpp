// The built-in vehicle table: its rows as generated from data/vehicles.tsv and the two
// lookups, including prefixes, shared names and non-ASCII lower-casing.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "common/text/text.h"
#include "memory_reader/vehicles.h"

namespace kestrom::vehicles {
namespace {

// One expected row. The four numbers are compared with the unpacked fields that find_by_code
// returns, not with the packed word of the table.
struct Row {
  const char* code;
  const char* display;
  const char* short_name;
  int tier, cls, nation, flag;
};

// Each row is looked up by its exact code, so rows that share a display name, such as Object_140
// and R140_Object_140, are still told apart. The short name is checked separately because it is
// not always a plain cut of the display name: "M41 Bulldog" gives "M41 Bulldo", but "T28 Defender"
// gives "T28 Def".
TEST(VehicleTable, KnownRowsComeOutAsTheGameShowsThem) {
  const std::vector<Row> rows = {
      {"T14", "T14", "T14", 5, 0, 0, 1},
      {"T1_Cunningham", "T1", "T1", 1, 2, 0, 0},
      {"T1_Cunningham_tutorial_bot", "T1", "T1", 1, 2, 0, 0},
      {"M41_Bulldog", "M41 Bulldog", "M41 Bulldo", 7, 2, 0, 0},
      {"A68_T28D", "T28 Defender", "T28 Def", 8, 3, 0, 1},
      {"JagdTiger_SdKfz_185", "JgTig.8,8 cm", "JgTig.8,8", 8, 3, 1, 1},
      {"Object_140", "\xD0\x9E\xD0\xB1. 140", "\xD0\x9E\xD0\xB1. 140", 10, 1, 2, 0},
      {"R140_Object_140", "\xD0\x9E\xD0\xB1. 140", "\xD0\x9E\xD0\xB1. 140", 10, 1, 2, 0},
      {"GB84_Chieftain_Mk6", "Chieftain Mk. 6", "Chieftain", 10, 0, 3, 1},
      {"GB_Vickers_Light", "Vickers Light", "Vickers Li", 10, 2, 3, 0},
      {"Cz44_Zmije", "Zmije", "Zmije", 10, 3, 8, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    auto info = find_by_code(r.code);
    // Stops the test here on a miss, since the lines below dereference the result.
    ASSERT_TRUE(info);
    EXPECT_EQ(info->display_name, r.display);
    EXPECT_EQ(info->short_name, r.short_name);
    EXPECT_EQ(info->tier, r.tier);
    EXPECT_EQ(info->class_code, r.cls);
    EXPECT_EQ(info->nation_code, r.nation);
    EXPECT_EQ(info->flag, r.flag);
  }
}

// Checks every row for the limits that lookups and display rely on: unique codes, valid UTF-8
// display names and numbers within their ranges.
TEST(VehicleTable, RowsAreWellFormedAndPacked) {
  auto rows = table();
  EXPECT_GE(rows.size(), 700u);
  std::set<std::string_view> codes;
  for (const VehicleEntry& e : rows) {
    SCOPED_TRACE(std::string(e.code));
    EXPECT_TRUE(codes.insert(e.code).second) << "duplicate code";
    EXPECT_TRUE(text::is_valid_utf8(e.display_name));
    // The limit of ten counts code points, not bytes. The Cyrillic name of Object_140 has 7 code
    // points but takes 9 bytes.
    EXPECT_LE(text::decode_utf8(e.short_name).size(), 10u);
    EXPECT_GE(e.tier(), 1);
    EXPECT_LE(e.tier(), 10);
    EXPECT_LE(e.class_code(), 3);
    EXPECT_LE(e.nation_code(), 8);
    EXPECT_LE(e.flag(), 1);
    // The four one-byte fields fill the low 32 bits, so anything above them must stay zero.
    EXPECT_EQ(e.packed >> 32, 0u);
  }
  // Tier in the lowest byte, then class, nation and flag.
  for (const VehicleEntry& e : rows)
    if (e.code == "A68_T28D") {
      // Read from the lowest byte up: 08 is tier 8, 03 is class 3, 00 is nation 0 and 01 is the
      // flag, the same values as this code has in the first test.
      EXPECT_EQ(e.packed, 0x01000308u);
    }
}

// An exact code is matched first, then the lower-cased names. Text up to the last colon is dropped
// as a prefix, but blanks are kept, so " T14 " finds nothing.
TEST(VehicleTable, FindByCode) {
  struct Case {
    const char* identifier;
    const char* display;  // nullptr: nothing found
    const char* tier_code;  // the code whose entry must come back
  };
  const std::vector<Case> cases = {
      {"T14", "T14", "T14"},
      {"usa:T14", "T14", "T14"},
      {"a:b:T14", "T14", "T14"},
      {"t14", "T14", "T14"},                  // through the name index
      {" T14 ", nullptr, nullptr},            // no trimming here
      {"usa:", nullptr, nullptr},             // ends with ':'
      {"", nullptr, nullptr},
      {"No_Such_Tank", nullptr, nullptr},
      {"Tiger I", "Tiger I", "PzVI"},         // shared display name: the earlier row
      {"tiger i", "Tiger I", "PzVI"},
      {"PzVI_AusfTU", "Tiger I", "PzVI_AusfTU"},  // its own code still finds it
      {"\xD0\xBE\xD0\xB1. 140", "\xD0\x9E\xD0\xB1. 140", "Object_140"},   // lower-case Cyrillic
      {"\xD0\x9E\xD0\x91. 140", "\xD0\x9E\xD0\xB1. 140", "Object_140"},   // upper-case Cyrillic
      {"germany:M\xC3\x84USCHEN", "M\xC3\xA4uschen", "G110_Mauschen"},     // umlaut
      {"GRO\xE1\xBA\x9ETRAKTOR", "Gro\xC3\x9Ftraktor", "G100_Gtraktor_Krupp"},  // capital sharp s
      {"\xC5\xA0KODA T 50", "\xC5\xA0koda T 50", "Cz02_T50"},
      {"vickers li", "Vickers Light", "GB_Vickers_Light"},  // short name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    auto info = find_by_code(c.identifier);
    if (!c.display) {
      EXPECT_FALSE(info);
      continue;
    }
    ASSERT_TRUE(info);
    EXPECT_EQ(info->display_name, c.display);
    auto want = find_by_code(c.tier_code);
    ASSERT_TRUE(want);
    // Compares the whole entry, because the display name alone cannot show which row came back:
    // PzVI and PzVI_AusfTU are both "Tiger I".
    EXPECT_EQ(*info, *want);
  }
}

// Unlike find_by_code, this lookup trims white space, also between a prefix and the code, and
// returns just the code. Input that is empty after trimming, or after the colon, gives no code.
TEST(VehicleTable, CanonicalCode) {
  struct Case {
    const char* text;
    const char* code;  // nullptr: none
  };
  const std::vector<Case> cases = {
      {"T14", "T14"},
      {" T14 ", "T14"},
      {"usa: T14\t", "T14"},
      {"t14", "T14"},
      {"Tiger I", "PzVI"},
      {"  tiger i", "PzVI"},
      {"\xD0\x9E\xD0\xB1. 140", "Object_140"},
      {"R140_Object_140", "R140_Object_140"},
      {"chieftain mk. 6", "GB84_Chieftain_Mk6"},
      {"x:", nullptr},
      {"   ", nullptr},
      {"Nothing", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto code = canonical_code(c.text);
    if (!c.code) {
      EXPECT_FALSE(code);
    } else {
      ASSERT_TRUE(code);
      EXPECT_EQ(*code, c.code);
    }
  }
}

// Every lower-cased name shared by several rows belongs to the earliest of them.
TEST(VehicleTable, SharedNamesBelongToTheEarliestRow) {
  auto rows = table();
  std::set<std::string_view> codes;
  // The set must be complete before the loop below, as a name may equal the code of a later row.
  for (const VehicleEntry& e : rows) codes.insert(e.code);
  std::set<std::string> seen;
  int shared = 0;
  for (const VehicleEntry& e : rows) {
    for (std::string_view name : {e.code, e.display_name, e.short_name}) {
      std::string key = text::to_lower(name);
      if (codes.count(key)) continue;  // an exact code is found by itself first
      // True only for the first row that yields this key. A row may repeat its own key, as T14
      // does with "t14" for all three names; that still resolves to the same row and is not
      // counted as shared.
      bool first = seen.insert(key).second;
      auto code = canonical_code(key);
      ASSERT_TRUE(code) << key;
      if (first) {
        EXPECT_EQ(*code, e.code) << key;
      } else if (*code != e.code) {
        // Counts names owned by an earlier row: "tiger i" belongs to PzVI, so PzVI_AusfTU adds to
        // the count.
        ++shared;
      }
    }
  }
  EXPECT_GT(shared, 10);
}

// "tiger i" is a lower-cased display name and not a code, so all eight threads need the name index
// at about the same time.
TEST(VehicleTable, ConcurrentFirstLookupsAgree) {
  std::vector<std::thread> threads;
  // One int per thread, so that each writes its own memory location; the packed bits of a
  // vector<bool> would be a data race.
  std::vector<int> ok(8, 0);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&ok, i] { ok[static_cast<std::size_t>(i)] = find_by_code("tiger i").has_value() ? 1 : 0; });
  // The results may be read only after all threads have been joined.
  for (auto& t : threads) t.join();
  for (int v : ok) EXPECT_EQ(v, 1);
}

}  // namespace
}  // namespace kestrom::vehicles
