// The Linux rasteriser finds its faces through fontconfig, wherever the system keeps them,
// and says once when there is none.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <filesystem>
#include <fstream>

#include "overlay/text/text.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace kestrom::overlay {
namespace {

// A fontconfig configuration whose only font folder is `fonts` (may be empty).
std::filesystem::path write_config(const test::TempDir& dir, const std::filesystem::path& fonts) {
  std::filesystem::create_directories(fonts);
  const std::filesystem::path conf = dir / "fonts.conf";
  std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
                      << "  <dir>" << fonts.string() << "</dir>\n  <cachedir>" << (dir / "cache").string()
                      << "</cachedir>\n</fontconfig>\n";
  return conf;
}

const std::filesystem::path kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(SystemFonts, FacesKeptInAnUnusualFolderAreFound) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "DejaVu Sans is not installed here";
  test::TempDir dir;
  const std::filesystem::path fonts = dir / "opt/some-distro/share/typefaces";
  const std::filesystem::path conf = write_config(dir, fonts);
  std::filesystem::copy_file(kDejaVu, fonts / "Sans.ttf");
  test::ScopedEnv env("FONTCONFIG_FILE", conf.string());
  auto sys = make_system_text_rasterizer();
  ASSERT_NE(sys, nullptr);
  const OverlayFont f{9, false};
  EXPECT_GT(measure_text(*sys, f, "Avg: 52.30%").width, 30);
  // The warning sign is measured with a face that has it: wider than a blank.
  EXPECT_GT(measure_text(*sys, f, "\xE2\x9A\xA0").width, measure_text(*sys, f, " ").width);
  PixelBuffer b(120, 30);
  draw_text(b.surface(), *sys, f, "\xE2\x9A\xA0 Net", 0, 0, 0x00ffffff);
  int inked = 0;
  for (std::size_t i = 3; i < b.bytes.size(); i += 4) inked += b.bytes[i] != 0;
  EXPECT_GT(inked, 20);
}

TEST(SystemFonts, NoFontAtAllIsToldOnce) {
  test::TempDir dir;
  const std::filesystem::path conf = write_config(dir, dir / "empty");
  test::ScopedEnv env("FONTCONFIG_FILE", conf.string());
  testing::internal::CaptureStderr();
  EXPECT_EQ(make_system_text_rasterizer(), nullptr);
  EXPECT_EQ(make_system_text_rasterizer(), nullptr);
  const std::string said = testing::internal::GetCapturedStderr();
  const auto first = said.find("found no font");
  ASSERT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find("found no font", first + 1), std::string::npos) << said;
}

}  // namespace
}  // namespace kestrom::overlay

#endif  // _WIN32
