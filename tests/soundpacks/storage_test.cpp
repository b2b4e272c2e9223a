/*
 * Checks the storage layer from the bottom up: keys and folders derived from paths, digests and
 * pack ids, the JSON text of the state, and then saving and loading it on disk. The first tests
 * need no files of their own; the later ones work in a temporary folder through a Context, whose
 * file operations can be swapped for ones that fail on demand. Together they fix the format of the
 * state file and what survives when it can't be written or read.
 */
#include <gtest/gtest.h>

#include "fixture.h"
#include "soundpacks/digest.h"
#include "soundpacks/storage.h"
#include "support/temp_dir.h"

namespace kestrom::soundpacks {
namespace {

namespace fs = std::filesystem;

// One game folder may be spelled in several ways, and all of them must lead to one key, or its
// backups would be split. Case, outer spaces and trailing separators of either kind are dropped.
TEST(Storage, ClientKeysAndFolders) {
  EXPECT_EQ(client_key("C:\\Games\\Blitz\\"), "c:\\games\\blitz");
  EXPECT_EQ(client_key(" c:\\games\\blitz"), "c:\\games\\blitz");
  EXPECT_EQ(client_key("C:\\GAMES\\BLITZ//"), "c:\\games\\blitz");
  EXPECT_EQ(path_trim_trailing_separators("\\\\//"), "");
  // Trimming alone keeps the case; lowering it is the work of client_key. The outer space goes
  // first, or the backslash before it would not be at the end.
  EXPECT_EQ(path_trim_trailing_separators(" D:\\Blitz\\ "), "D:\\Blitz");
  const Context ctx = test::context_in("/data");
  EXPECT_EQ(backup_dir(ctx, "D:\\Blitz\\"), backup_dir(ctx, "d:\\blitz"));
  EXPECT_NE(backup_dir(ctx, "D:\\Blitz"), backup_dir(ctx, "D:\\Blitz2"));
  // The folder name is the first 16 hex digits of the hash of the key, so changing how keys are
  // formed would orphan existing backups.
  EXPECT_EQ(backup_dir(ctx, "d:\\blitz"), fs::path("/data/backups") / sha256_hex(std::string_view("d:\\blitz")).substr(0, 16));
  // A config path without a folder counts as lying in the current one.
  EXPECT_EQ(soundpacks_data_dir_for("config.json"), fs::path("./soundpacks"));
  EXPECT_EQ(soundpacks_data_dir_for("/x/config.json"), fs::path("/x/soundpacks"));
}

TEST(Storage, Digests) {
  EXPECT_EQ(sha256_hex(std::string_view()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Dots are accepted singly inside an id but not as a pair, even in the middle, and 64 characters
  // is the longest length accepted.
  struct Case {
    std::string id;
    bool safe;
  } cases[] = {{"pack-01_v.2", true}, {"", false},      {".", false},   {"..", false}, {"a..b", false},
               {"a/b", false},        {"a\\b", false}, {"a b", false}, {"é", false},  {std::string(64, 'a'), true},
               {std::string(65, 'a'), false}};
  for (const auto& c : cases) EXPECT_EQ(is_safe_pack_id(c.id), c.safe) << c.id;
  EXPECT_TRUE(file_sha256_hex("/nonexistent/x").error().message.starts_with("Read error: "));
}

// Compares the text byte for byte: field order, two-space indent, doubled backslashes and no
// newline at the end. target_lang keeps its spaces and capitals, so nothing is normalised on
// writing.
TEST(Storage, StateFileForm) {
  SoundPacksStateStore store;
  ClientSoundState e;
  e.installed_pack_id = "p1";
  e.installed_pack_name = "Pack";
  e.installed_sha256 = std::string(64, 'a');
  e.installed_langs = {"en", "ru"};
  e.all_nations = true;
  e.target_lang = " EN ";
  e.backup_hashes = {{"en", "h1"}};
  e.cached_dvpl_path = "C:\\cache\\p1.bnk.dvpl";
  store.clients["c:\\games\\blitz"] = e;
  // An empty record shows how defaults are written: a missing id becomes null, while the other
  // fields stay as "", [], {} or false.
  store.clients["d:\\x"] = ClientSoundState{};
  const std::string text = state_serialize(store);
  EXPECT_EQ(text,
            "{\n  \"clients\": {\n    \"c:\\\\games\\\\blitz\": {\n      \"installed_pack_id\": \"p1\",\n"
            "      \"installed_pack_name\": \"Pack\",\n      \"installed_sha256\": \"" + std::string(64, 'a') +
                "\",\n      \"installed_langs\": [\n        \"en\",\n        \"ru\"\n      ],\n"
                "      \"all_nations\": true,\n      \"target_lang\": \" EN \",\n"
                "      \"backup_hashes\": {\n        \"en\": \"h1\"\n      },\n"
                "      \"cached_dvpl_path\": \"C:\\\\cache\\\\p1.bnk.dvpl\"\n    },\n"
                "    \"d:\\\\x\": {\n      \"installed_pack_id\": null,\n      \"installed_pack_name\": \"\",\n"
                "      \"installed_sha256\": \"\",\n      \"installed_langs\": [],\n      \"all_nations\": false,\n"
                "      \"target_lang\": \"\",\n      \"backup_hashes\": {},\n      \"cached_dvpl_path\": \"\"\n    }\n"
                "  }\n}");
  EXPECT_EQ(*state_parse(text), store);
}

// Reading is looser than writing: missing fields, unknown keys and records given as arrays pass. A
// known field given twice, a value of the wrong type or text after the end makes the whole parse
// fail.
TEST(Storage, StateReading) {
  struct Case {
    const char* name;
    std::string text;
    bool ok;
  } cases[] = {
      {"only null id", R"({"clients":{"k":{"installed_pack_id":null}}})", true},
      {"array record", R"({"clients":{"k":["p","Name"]}})", true},
      {"array root", R"([{"k":{}}])", true},
      {"too many values", R"({"clients":{"k":["p","N","h",[],false,"","{}","c","extra"]}})", false},
      {"duplicate field", R"({"clients":{"k":{"all_nations":true,"all_nations":false}}})", false},
      {"duplicate clients", R"({"clients":{},"clients":{}})", false},
      {"unknown keys", R"({"v":1,"clients":{"k":{"x":2}}})", true},
      {"trailing text", R"({"clients":{}} x)", false},
      {"trailing space", "{\"clients\":{}} \n\t", true},
      {"wrong type", R"({"clients":{"k":{"all_nations":"yes"}}})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(state_parse(c.text).has_value(), c.ok) << c.name;
  // Keys of a map may repeat, unlike fields of a record, and the last one wins: client "k" ends up
  // with name "b", and language "en" with hash "2".
  auto repeated = state_parse(R"({"clients":{"k":{"installed_pack_name":"a"},"k":{"installed_pack_name":"b",
      "backup_hashes":{"en":"1","en":"2"}}}})");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->clients.at("k").installed_pack_name, "b");
  EXPECT_EQ(repeated->clients.at("k").backup_hashes.at("en"), "2");
  // An array record is read by position in the order of the written fields; the first two values
  // here are the id and the name.
  auto arr = state_parse(R"({"clients":{"k":["p","Name"]}})");
  EXPECT_EQ(arr->clients.at("k").installed_pack_id, "p");
  EXPECT_EQ(arr->clients.at("k").installed_pack_name, "Name");
}

// Fails chosen operations of the real file system.
class FailingOps final : public FileOps {
 public:
  // Each flag stays in force until cleared, so a retry fails too. Calls that aren't failed go to
  // the real disk, where the tests can look at the result.
  bool fail_rename = false;
  bool fail_write = false;
  Status write(const fs::path& p, std::string_view b) override {
    if (fail_write) return fail("disk full");
    return system_file_ops().write(p, b);
  }
  // Shares fail_write with write, so switching to this call is no way round a full disk.
  Status create_new(const fs::path& p, std::string_view b) override {
    if (fail_write) return fail("disk full");
    return system_file_ops().create_new(p, b);
  }
  Status copy(const fs::path& a, const fs::path& b) override { return system_file_ops().copy(a, b); }
  Status rename(const fs::path& a, const fs::path& b) override {
    if (fail_rename) return fail("busy");
    return system_file_ops().rename(a, b);
  }
  Status remove(const fs::path& p) override { return system_file_ops().remove(p); }
  Status create_dirs(const fs::path& p) override { return system_file_ops().create_dirs(p); }
  Result<std::string> read(const fs::path& p) override { return system_file_ops().read(p); }
};

TEST(Storage, SaveAndLoad) {
  kestrom::test::TempDir tmp;
  // Neither folder exists yet: loading must give an empty store without an error, and saving must
  // create both levels.
  Context ctx = test::context_in(tmp / "a" / "b");
  EXPECT_TRUE(state_load(ctx).clients.empty());
  SoundPacksStateStore store;
  store.clients["k"].installed_pack_id = "p";
  ASSERT_TRUE(state_save(ctx, store));
  EXPECT_EQ(state_load(ctx), store);
  EXPECT_FALSE(fs::exists(tmp / "a" / "b" / "state.json.tmp"));

  // A rename that fails still leaves the new contents, by a direct write.
  FailingOps ops;
  ops.fail_rename = true;
  ctx.files = &ops;
  store.clients["k"].installed_pack_name = "renamed";
  ASSERT_TRUE(state_save(ctx, store));
  EXPECT_EQ(state_load(ctx), store);
  EXPECT_FALSE(fs::exists(tmp / "a" / "b" / "state.json.tmp"));

  // A save that cannot write says so, and the old file stays.
  ops.fail_write = true;
  store.clients["k"].installed_pack_name = "lost";
  auto saved = state_save(ctx, store);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "State save failed: disk full");
  EXPECT_EQ(state_load(ctx).clients.at("k").installed_pack_name, "renamed");
}

// The JSON is cut off in the middle of a record. Loading reports the damage and gives an empty
// store; once a new state has been saved, the broken text must be found unchanged in
// state.json.bad, so the save doesn't destroy the only copy.
TEST(Storage, DamagedStateIsKeptAside) {
  kestrom::test::TempDir tmp;
  const Context ctx = test::context_in(tmp.path());
  kestrom::test::write_text(tmp / "state.json", "{\"clients\": {\"k\": {\"installed_pack_id\": \"p\"");
  const LoadedState loaded = state_load_checked(ctx);
  EXPECT_TRUE(loaded.damaged);
  EXPECT_TRUE(loaded.store.clients.empty());
  ASSERT_TRUE(state_save(ctx, SoundPacksStateStore{}));
  EXPECT_EQ(kestrom::test::read_text(tmp / "state.json.bad"), "{\"clients\": {\"k\": {\"installed_pack_id\": \"p\"");
  // The new file parses, so the damage is not reported a second time.
  EXPECT_FALSE(state_load_checked(ctx).damaged);
}

}  // namespace
}  // namespace kestrom::soundpacks
