// The language pickers: switching, no-op choices, flags, and every text following the choice.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/theme/language_picker.h"
#include "gui/theme/widgets.h"
#include "gui/toolkit/window_host.h"
#include "i18n/texts.h"
#include "widget_scene.h"

namespace kestrom::gui {
namespace {

using i18n::UiLanguage;

// Clicks through the language pickers in a test harness and checks what reaches the host, what is
// drawn and what is uploaded. The fake host holds the settings the pickers read, and logs each
// change they report. The fixture's scene draws both pickers followed by the interface texts,
// reading the stored language anew in every frame, so a choice shows up in a later frame. Flag
// tests use made-up texture handles and look for them in the draw data, while a recording texture
// maker captures the uploaded pixels.
class FakeHost : public LanguagePickerHost {
 public:
  FakeHost() : shared_(std::make_shared<Locked<settings::AppConfig>>()) {}
  const settings::SharedSettings& shared_settings() const override { return shared_; }
  const FlagTextures& flag_textures() const override { return flags; }
  // Logs the chosen language and the code inside the configuration handed over, one entry each per
  // call. Comparing both shows that the copy already carries the new code.
  void language_changed(UiLanguage language, const settings::AppConfig& copy, std::uint64_t) override {
    changes.push_back(language);
    saved_codes.push_back(copy.language);
  }
  // Writes the setting directly without logging a change, so the change list holds only what the
  // pickers report. The text is stored as given, which lets a test start from an untidy value.
  void set_stored(std::string code) {
    shared_->with([&](settings::AppConfig& c) { c.language = std::move(code); });
  }
  std::string stored() const { return shared_->copy().language; }

  FlagTextures flags;
  std::vector<UiLanguage> changes;
  std::vector<std::string> saved_codes;

 private:
  settings::SharedSettings shared_;
};

// The number is only compared in these tests, never used as a pointer.
ImTextureID fake_texture(std::intptr_t n) { return reinterpret_cast<ImTextureID>(n); }

// googletest builds a new fixture for each test, so the stored language, the logs and the
// installed theme do not carry over. The scene captures this object and must not outlive it.
class LanguagePicker : public ::testing::Test, public ThemedHarness {
 protected:
  // Both pickers, and every text of the current language as an item named by its field.
  test::GuiHarness::Ui ui() {
    return scene([this] {
      language_picker("header_lang_combo", host);
      language_picker("mandatory_lang_combo", host);
      const i18n::Texts& t = i18n::texts(current_language(host.shared_settings()));
      for (const i18n::TextField& f : i18n::text_fields()) {
        const std::string key(f.key);
        // ImGui shows only the part before "##", while the key after it keeps labels distinct even
        // when two fields have the same translation.
        theme::interact(key, ImVec2(4, 4), std::string(t.*f.member) + "##" + key);
      }
    });
  }
  FakeHost host;
};

TEST_F(LanguagePicker, ChoosingALanguageSwitchesEveryText) {
  // Spaces and mixed case are deliberate input here: the stored text still has to be read as
  // English.
  host.set_stored(" English ");
  const auto scene_ui = ui();
  gui.frame(scene_ui);
  const i18n::Texts& en = i18n::texts(UiLanguage::english);
  const test::GuiItem* title = gui.find("app_window_title");
  ASSERT_NE(title, nullptr) << gui.describe_items();
  EXPECT_EQ(title->visible_label(), en.app_window_title);

  ASSERT_TRUE(gui.click("header_lang_combo", scene_ui)) << gui.describe_items();
  // One popup: the other picker's rows stay closed.
  EXPECT_EQ(gui.find_all("Русский (RU)").size(), 1u) << gui.describe_items();
  const test::GuiItem* ru_row = gui.find("Русский (RU)");
  ASSERT_NE(ru_row, nullptr);
  EXPECT_FLOAT_EQ(ru_row->height(), 28);
  EXPECT_GE(ru_row->width(), 152);
  // Rows in the order English, Ukrainian, Russian, 3 apart.
  const test::GuiItem* en_row = gui.find("English (EN)");
  const test::GuiItem* uk_row = gui.find("Українська (UA)");
  ASSERT_NE(en_row, nullptr);
  ASSERT_NE(uk_row, nullptr);
  EXPECT_FLOAT_EQ(uk_row->y0 - en_row->y1, 3);
  EXPECT_FLOAT_EQ(ru_row->y0 - uk_row->y1, 3);

  ASSERT_TRUE(gui.click("Русский (RU)", scene_ui));
  EXPECT_EQ(host.stored(), "ru");
  EXPECT_EQ(host.changes, std::vector<UiLanguage>{UiLanguage::russian});
  EXPECT_EQ(host.saved_codes, std::vector<std::string>{"ru"});
  // The scene needs another frame to be drawn from the new setting with the popup gone.
  gui.frame(scene_ui);
  EXPECT_EQ(gui.find_all("Русский (RU)").size(), 0u);  // the popup closed

  const i18n::Texts& ru = i18n::texts(UiLanguage::russian);
  // Walks the whole field table, so a text added there is checked without touching this test.
  for (const i18n::TextField& f : i18n::text_fields()) {
    const test::GuiItem* item = gui.find(f.key);
    ASSERT_NE(item, nullptr) << f.key;
    EXPECT_EQ(item->visible_label(), ru.*f.member) << f.key;
  }
}

// Picking the language that is already stored must not notify the host. This goes through the
// second picker, while the switching test uses the first.
TEST_F(LanguagePicker, ChoosingTheCurrentLanguageChangesNothing) {
  host.set_stored("uk");
  const auto scene_ui = ui();
  gui.frame(scene_ui);
  ASSERT_TRUE(gui.click("mandatory_lang_combo", scene_ui));
  ASSERT_TRUE(gui.click("Українська (UA)", scene_ui)) << gui.describe_items();
  EXPECT_TRUE(host.changes.empty());
  EXPECT_EQ(host.stored(), "uk");
}

// Counts non-empty draw commands that use the texture, over all command lists; missing draw data
// counts as 0. ImGui can merge neighbouring commands, so the result tells whether the texture was
// drawn rather than how many pictures there were.
int draws_with_texture(const ImDrawData* data, ImTextureID texture) {
  int n = 0;
  for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i) {
    for (const ImDrawCmd& cmd : data->CmdLists[i]->CmdBuffer) {
      if (cmd.TextureId == texture && cmd.ElemCount > 0) ++n;
    }
  }
  return n;
}

TEST_F(LanguagePicker, FlagsOnlyWithTheUkrainianTexture) {
  host.set_stored("en");
  host.flags.en = fake_texture(0x2222);
  host.flags.ru = fake_texture(0x3333);
  const auto scene_ui = ui();
  gui.frame(scene_ui);
  EXPECT_EQ(draws_with_texture(gui.draw_data(), fake_texture(0x2222)), 0);  // no Ukrainian flag: none at all

  // The same scene can be reused, because the picker asks the host for its textures while drawing.
  host.flags.uk = fake_texture(0x1111);
  gui.frame(scene_ui);
  EXPECT_GT(draws_with_texture(gui.draw_data(), fake_texture(0x2222)), 0);  // the current flag beside the face
  ASSERT_TRUE(gui.click("header_lang_combo", scene_ui));
  gui.frame(scene_ui);  // a popup is laid out hidden in its first frame
  EXPECT_GT(draws_with_texture(gui.draw_data(), fake_texture(0x1111)), 0);
  EXPECT_GT(draws_with_texture(gui.draw_data(), fake_texture(0x3333)), 0);
}

class RecordingMaker : public TextureMaker {
 public:
  std::optional<ImTextureID> create(int width, int height, std::span<const std::uint8_t> rgba, bool linear) override {
    sizes.emplace_back(width, height);
    // The span only views the caller's memory, so the bytes are copied for checks made after the
    // upload.
    pictures.emplace_back(rgba.begin(), rgba.end());
    linears.push_back(linear);
    // The size is taken after the push, so handles run 1, 2, 3 in upload order and none is zero.
    return fake_texture(static_cast<std::intptr_t>(pictures.size()));
  }
  void destroy(ImTextureID) override {}
  std::vector<std::pair<int, int>> sizes;
  std::vector<std::vector<std::uint8_t>> pictures;
  std::vector<bool> linears;
};

TEST(FlagTextures, UploadedStraightAndLinear) {
  RecordingMaker maker;
  const FlagTextures t = make_flag_textures(maker);
  // An ASSERT, because the loop below indexes three recorded pictures.
  ASSERT_EQ(maker.pictures.size(), 3u);
  EXPECT_EQ(t.uk, fake_texture(1));
  EXPECT_EQ(t.en, fake_texture(2));
  EXPECT_EQ(t.ru, fake_texture(3));
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(maker.sizes[i], (std::pair<int, int>{24, 16}));
    EXPECT_TRUE(maker.linears[i]);
    const std::vector<std::uint8_t>& p = maker.pictures[i];
    ASSERT_EQ(p.size(), 24u * 16u * 4u);
    // The translucent frame (75,75,75,75 premultiplied) goes up as white at alpha 75.
    EXPECT_EQ((std::vector<std::uint8_t>(p.begin(), p.begin() + 4)), (std::vector<std::uint8_t>{255, 255, 255, 75}));
  }
  const std::vector<std::uint8_t>& uk = maker.pictures[0];
  // Byte offset of pixel x = 5, y = 3 in rows of 24 pixels with 4 bytes each: (72 + 5) * 4 = 308.
  // It is opaque, so its colour must come through unchanged.
  const std::size_t inside = (3 * 24 + 5) * 4;
  EXPECT_EQ((std::vector<std::uint8_t>(uk.begin() + inside, uk.begin() + inside + 4)),
            (std::vector<std::uint8_t>{0, 87, 183, 255}));
}

}  // namespace
}  // namespace kestrom::gui
